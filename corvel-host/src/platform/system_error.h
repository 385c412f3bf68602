// Texts of a failed system call: a 32-bit result code and the system's message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvel {

// "message (0x8889000A)", or the code alone when there is no message.
std::string system_error_display_text(std::uint32_t code, std::string_view message);

// Error { code: HRESULT(0x8889000A), message: "..." } with the message quoted and escaped.
std::string system_error_debug_text(std::uint32_t code, std::string_view message);

}  // namespace corvel

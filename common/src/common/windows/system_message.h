// The system's text for a Win32 error code.
#pragma once

#include <cstdint>
#include <string>

namespace corvel {

// Trailing white space removed; "system error N" when the system has no text.
std::string system_message(std::uint32_t code);

}  // namespace corvel

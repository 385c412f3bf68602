// UTF-8 <-> UTF-16 and the system's message texts, for the Windows back-ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvel::shell {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's text for a Win32 error code, trailing white space removed.
std::string system_text(std::uint32_t code);

}  // namespace corvel::shell

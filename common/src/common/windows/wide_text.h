// UTF-16 <-> UTF-8 for the Windows back-ends.
#pragma once

#include <string>
#include <string_view>

namespace corvel {

std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view utf16);

}  // namespace corvel

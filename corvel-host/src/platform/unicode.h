// UTF-8, UTF-16 and code points; malformed input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace corvel {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Each malformed or truncated sequence gives one U+FFFD.
std::u32string utf8_code_points(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);

std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace corvel

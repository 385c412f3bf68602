// UTF-8, UTF-16 and code points; malformed input becomes U+FFFD.
#pragma once

#include <cstddef>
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
// A block of 16-bit units read up to its first 0 unit, never past its end
// (an odd last byte is ignored), as UTF-8.
std::string utf16_block_to_utf8(const void* block, std::size_t bytes);

}  // namespace corvel

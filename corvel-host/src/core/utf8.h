// UTF-8 decoding and the Unicode White_Space property.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvel {

// The code points of `text`, or none when it is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::optional<std::u32string> decode_utf8(std::string_view text);

std::string encode_utf8(std::u32string_view text);

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Whether `c` has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

}  // namespace corvel

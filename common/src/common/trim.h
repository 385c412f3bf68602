// Unicode white space and trimming it off both ends of a text.
#pragma once

#include <string_view>

namespace corvel {

// Whether `c` has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// `text` (UTF-8) without Unicode white space at either end; trimming stops at
// the first ill-formed byte from either side, which stays.
std::string_view trim_unicode_space(std::string_view text);

// The same over code points.
std::u32string_view trim_unicode_space(std::u32string_view text);

}  // namespace corvel

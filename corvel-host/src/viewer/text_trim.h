// Trimming of Unicode white space in UTF-8 text.
#pragma once

#include <string_view>

namespace corvel {

// `text` must be valid UTF-8; gives the view without white space at both ends.
std::string_view trim_unicode(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

}  // namespace corvel

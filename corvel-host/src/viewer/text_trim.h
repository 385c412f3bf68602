// Trimming of Unicode white space in UTF-8 text.
#pragma once

#include <string_view>

#include "core/utf8.h"  // is_valid_utf8

namespace corvel {

// `text` must be valid UTF-8; gives the view without white space at both ends.
std::string_view trim_unicode(std::string_view text);

}  // namespace corvel

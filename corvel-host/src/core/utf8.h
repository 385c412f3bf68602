// UTF-8 validity, as the text readers of the engine require it.
#pragma once

#include <string_view>

namespace corvel {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace corvel

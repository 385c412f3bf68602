// The engine's output as text: UTF-8 decoding, lines and trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvel::shell {

// `bytes` as UTF-8 with each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Lines end at "\n"; the "\n" and a "\r" just before it are not part of the
// line; text after the last "\n" is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// `line` without one "\r" at its end.
std::string_view without_carriage_return(std::string_view line);

// `text` (UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace corvel::shell

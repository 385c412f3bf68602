// The engine's output as lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvel::shell {

// Lines end at "\n"; the "\n" and a "\r" just before it are not part of the
// line; text after the last "\n" is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// `line` without one "\r" at its end.
std::string_view without_carriage_return(std::string_view line);

}  // namespace corvel::shell

// The viewer's input lines ("mr 5 -3", "t hello", ...) turned into events.
#pragma once

#include <optional>
#include <string_view>

#include "core/input_event.h"

namespace corvel {

// One line (without its line end) as UTF-8; none when the line is invalid,
// including when it is not well-formed UTF-8.
std::optional<InputEvent> parse_input_line(std::string_view line);

}  // namespace corvel

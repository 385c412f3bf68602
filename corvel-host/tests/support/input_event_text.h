// Readable text of an input event, for test expectations and messages.
#pragma once

#include <optional>
#include <string>

#include "core/input_event.h"

namespace corvel::test {

// "MoveRel(5,-3)", "Text[hi]", ...; "none" for no event.
std::string describe(const std::optional<InputEvent>& event);

}  // namespace corvel::test

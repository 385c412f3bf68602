#include "support/input_event_text.h"

#include <type_traits>
#include <variant>

namespace corvel::test {

std::string describe(const std::optional<InputEvent>& event) {
  if (!event) return "none";
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, MoveRel>)
          return "MoveRel(" + std::to_string(e.dx) + "," + std::to_string(e.dy) + ")";
        if constexpr (std::is_same_v<E, MoveAbs>)
          return "MoveAbs(" + std::to_string(e.x) + "," + std::to_string(e.y) + ")";
        if constexpr (std::is_same_v<E, ClickLeft>) return "ClickLeft";
        if constexpr (std::is_same_v<E, ClickRight>) return "ClickRight";
        if constexpr (std::is_same_v<E, LeftDown>) return "LeftDown";
        if constexpr (std::is_same_v<E, LeftUp>) return "LeftUp";
        if constexpr (std::is_same_v<E, Scroll>) return "Scroll(" + std::to_string(e.amount) + ")";
        if constexpr (std::is_same_v<E, Text>) return "Text[" + e.text + "]";
        if constexpr (std::is_same_v<E, Key>) return "Key[" + e.name + "]";
        if constexpr (std::is_same_v<E, KeyCombo>) return "KeyCombo[" + e.name + "]";
      },
      *event);
}

}  // namespace corvel::test

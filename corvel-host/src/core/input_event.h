// One decoded line of the viewer input protocol.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace corvel {

struct MoveRel {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};
struct MoveAbs {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct ClickLeft {};
struct ClickRight {};
struct LeftDown {};
struct LeftUp {};
struct Scroll {
  std::int32_t amount = 0;
};
struct Text {
  std::string text;
};
struct Key {
  std::string name;
};
struct KeyCombo {
  std::string name;
};

inline bool operator==(const MoveRel& a, const MoveRel& b) { return a.dx == b.dx && a.dy == b.dy; }
inline bool operator==(const MoveAbs& a, const MoveAbs& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const ClickLeft&, const ClickLeft&) { return true; }
inline bool operator==(const ClickRight&, const ClickRight&) { return true; }
inline bool operator==(const LeftDown&, const LeftDown&) { return true; }
inline bool operator==(const LeftUp&, const LeftUp&) { return true; }
inline bool operator==(const Scroll& a, const Scroll& b) { return a.amount == b.amount; }
inline bool operator==(const Text& a, const Text& b) { return a.text == b.text; }
inline bool operator==(const Key& a, const Key& b) { return a.name == b.name; }
inline bool operator==(const KeyCombo& a, const KeyCombo& b) { return a.name == b.name; }

using InputEvent =
    std::variant<MoveRel, MoveAbs, ClickLeft, ClickRight, LeftDown, LeftUp, Scroll, Text, Key, KeyCombo>;

}  // namespace corvel

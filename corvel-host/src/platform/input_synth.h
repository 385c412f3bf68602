// Synthesised pointer, wheel and keyboard input on the host's desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/displays.h"
#include "platform/error.h"

namespace corvel {

enum class MouseButton { Left, Right };

// The keys the viewer can name, plus those of its combinations.
enum class SynthKey { Tab, Enter, Escape, Del, Backspace, Up, Down, Left, Right, LeftWin, Alt, F4 };

// One piece of a text batch: a key click (tab, line feed) or one character.
struct TextPiece {
  enum class Kind { Key, Character };
  Kind kind = Kind::Character;
  SynthKey key = SynthKey::Tab;
  char32_t character = 0;
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// Every operation is sent as one batch; a failure is temporary and loses
// only that operation.
class InputSynth {
 public:
  // Starts the synthesizer; a failure is permanent (no input can be made).
  static Result<std::unique_ptr<InputSynth>> create();
  virtual ~InputSynth() = default;

  virtual Result<PointerPosition> cursor_position() = 0;
  virtual Result<void> set_cursor_position(PointerPosition position) = 0;

  virtual Result<void> button_click(MouseButton button) = 0;
  virtual Result<void> button_down(MouseButton button) = 0;
  virtual Result<void> button_up(MouseButton button) = 0;

  // Wheel notches: positive turns towards the user (scrolls down). The caller
  // keeps |notches| within MAX_WHEEL_NOTCHES.
  virtual Result<void> scroll(std::int32_t notches) = 0;

  virtual Result<void> key_click(SynthKey key) = 0;
  virtual Result<void> key_press(SynthKey key) = 0;
  virtual Result<void> key_release(SynthKey key) = 0;

  // Types the pieces in order, as one batch; an empty batch sends nothing.
  virtual Result<void> type_text(const std::vector<TextPiece>& pieces) = 0;

  // True once the connection to the desktop is gone for good: no later
  // operation can succeed.
  virtual bool lost() const { return false; }
};

// The largest wheel turn of one event whose wheel data (-120 per notch)
// still fits a signed 32-bit value.
inline constexpr std::int32_t MAX_WHEEL_NOTCHES = 17'895'697;

}  // namespace corvel

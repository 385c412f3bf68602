// Input through XTest on the X server named by DISPLAY. Characters are typed by
// mapping them onto keycodes that carry no keysym, then restoring those.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "platform/input_synth.h"

namespace corvel {
namespace {

// Wheel notches sent for one event at most: each is a press and release of
// button 4 or 5, so a huge amount would flood the server.
constexpr std::int32_t MAX_X11_WHEEL_STEPS = 100;
// Clients translate keycodes when they read the event, with the mapping of
// that moment: give them time before a keycode changes meaning again.
constexpr std::chrono::milliseconds REMAP_SETTLE{20};

constexpr unsigned int BUTTON_LEFT = 1;
constexpr unsigned int BUTTON_RIGHT = 3;
constexpr unsigned int BUTTON_WHEEL_UP = 4;
constexpr unsigned int BUTTON_WHEEL_DOWN = 5;

KeySym keysym_of(SynthKey key) {
  switch (key) {
    case SynthKey::tab: return XK_Tab;
    case SynthKey::enter: return XK_Return;
    case SynthKey::escape: return XK_Escape;
    case SynthKey::del: return XK_Delete;
    case SynthKey::backspace: return XK_BackSpace;
    case SynthKey::up: return XK_Up;
    case SynthKey::down: return XK_Down;
    case SynthKey::left: return XK_Left;
    case SynthKey::right: return XK_Right;
    case SynthKey::left_win: return XK_Super_L;
    case SynthKey::alt: return XK_Alt_L;
    case SynthKey::f4: return XK_F4;
  }
  return NoSymbol;
}

KeySym keysym_of_character(char32_t c) {
  return c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000UL | c);
}

unsigned int button_of(MouseButton button) {
  return button == MouseButton::left ? BUTTON_LEFT : BUTTON_RIGHT;
}

class X11InputSynth final : public InputSynth {
 public:
  X11InputSynth(Display* display, std::vector<KeyCode> spare)
      : display_(display), root_(XDefaultRootWindow(display)), spare_(std::move(spare)) {}
  ~X11InputSynth() override { XCloseDisplay(display_); }
  X11InputSynth(const X11InputSynth&) = delete;
  X11InputSynth& operator=(const X11InputSynth&) = delete;

  Result<PointerPosition> cursor_position() override {
    Window root_return = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (XQueryPointer(display_, root_, &root_return, &child, &x, &y, &wx, &wy, &mask) == False) {
      return fail("the pointer is on another screen");
    }
    return PointerPosition{x, y};
  }

  Result<void> set_cursor_position(PointerPosition p) override {
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, p.x, p.y);
    return sync();
  }

  Result<void> button_click(MouseButton button) override {
    XTestFakeButtonEvent(display_, button_of(button), True, CurrentTime);
    XTestFakeButtonEvent(display_, button_of(button), False, CurrentTime);
    return sync();
  }

  Result<void> button_down(MouseButton button) override {
    XTestFakeButtonEvent(display_, button_of(button), True, CurrentTime);
    return sync();
  }

  Result<void> button_up(MouseButton button) override {
    XTestFakeButtonEvent(display_, button_of(button), False, CurrentTime);
    return sync();
  }

  Result<void> scroll(std::int32_t notches) override {
    const unsigned int button = notches > 0 ? BUTTON_WHEEL_DOWN : BUTTON_WHEEL_UP;
    const std::int32_t steps = std::min(notches < 0 ? -notches : notches, MAX_X11_WHEEL_STEPS);
    for (std::int32_t i = 0; i < steps; ++i) {
      XTestFakeButtonEvent(display_, button, True, CurrentTime);
      XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    return sync();
  }

  Result<void> key_click(SynthKey key) override {
    const KeyCode code = keycode_of(key);
    if (code == 0) return fail("no keycode for the key");
    fake_click(code);
    return sync();
  }

  Result<void> key_press(SynthKey key) override {
    const KeyCode code = keycode_of(key);
    if (code == 0) return fail("no keycode for the key");
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    return sync();
  }

  Result<void> key_release(SynthKey key) override {
    const KeyCode code = keycode_of(key);
    if (code == 0) return fail("no keycode for the key");
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    return sync();
  }

  Result<void> type_text(const std::vector<TextPiece>& pieces) override {
    if (pieces.empty()) return {};
    if (spare_.empty()) return fail("no spare keycode to type characters with");
    // Characters go out in runs that need no more distinct keycodes than
    // there are spare ones; a run is mapped as a whole before it is typed
    // and left to settle before its keycodes change again.
    std::size_t used = 0;  // spare keycodes that carried a character
    std::size_t begin = 0;
    while (begin < pieces.size()) {
      std::map<char32_t, KeyCode> mapped;
      std::size_t end = begin;
      for (; end < pieces.size(); ++end) {
        const TextPiece& piece = pieces[end];
        if (piece.kind == TextPiece::Kind::key || mapped.contains(piece.character)) continue;
        if (mapped.size() == spare_.size()) break;
        const KeyCode code = spare_[mapped.size()];
        mapped.emplace(piece.character, code);
        map_keycode(code, keysym_of_character(piece.character));
        used = std::max(used, mapped.size());
      }
      for (std::size_t i = begin; i < end; ++i) {
        const TextPiece& piece = pieces[i];
        const KeyCode code = piece.kind == TextPiece::Kind::key ? keycode_of(piece.key) : mapped.at(piece.character);
        if (code != 0) fake_click(code);
      }
      if (end < pieces.size()) settle();
      begin = end;
    }
    if (used > 0) {
      settle();
      for (std::size_t i = 0; i < used; ++i) map_keycode(spare_[i], NoSymbol);
    }
    return sync();
  }

 private:
  KeyCode keycode_of(SynthKey key) { return XKeysymToKeycode(display_, keysym_of(key)); }

  void fake_click(KeyCode code) {
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }

  void map_keycode(KeyCode code, KeySym sym) {
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(display_, code, 2, syms, 1);
  }

  void settle() {
    XSync(display_, False);
    std::this_thread::sleep_for(REMAP_SETTLE);
  }

  Result<void> sync() {
    XSync(display_, False);
    return {};
  }

  Display* display_;
  Window root_;
  std::vector<KeyCode> spare_;
};

// Keycodes without any keysym: free to carry characters for a moment.
std::vector<KeyCode> spare_keycodes(Display* display) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  std::vector<KeyCode> spare;
  if (map == nullptr) return spare;
  for (int code = min_code; code <= max_code; ++code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
    if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
      spare.push_back(static_cast<KeyCode>(code));
    }
  }
  XFree(map);
  return spare;
}

}  // namespace

Result<std::unique_ptr<InputSynth>> InputSynth::create() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot connect to the X server");
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
    XCloseDisplay(display);
    return fail("the X server has no XTest extension");
  }
  return std::make_unique<X11InputSynth>(display, spare_keycodes(display));
}

}  // namespace corvel

// Input through XTest on the X server named by DISPLAY. Characters are typed by
// mapping them onto keycodes that carry no keysym; those keep their last
// character until they are needed for another one, and are cleared at the end.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/input_synth.h"
#include "platform/linux/input_synth_x11.h"
#include "platform/linux/x_errors.h"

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
    case SynthKey::Tab: return XK_Tab;
    case SynthKey::Enter: return XK_Return;
    case SynthKey::Escape: return XK_Escape;
    case SynthKey::Del: return XK_Delete;
    case SynthKey::Backspace: return XK_BackSpace;
    case SynthKey::Up: return XK_Up;
    case SynthKey::Down: return XK_Down;
    case SynthKey::Left: return XK_Left;
    case SynthKey::Right: return XK_Right;
    case SynthKey::LeftWin: return XK_Super_L;
    case SynthKey::Alt: return XK_Alt_L;
    case SynthKey::F4: return XK_F4;
  }
  return NoSymbol;
}

KeySym keysym_of_character(char32_t c) {
  return c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000UL | c);
}

unsigned int button_of(MouseButton button) {
  return button == MouseButton::Left ? BUTTON_LEFT : BUTTON_RIGHT;
}

class X11InputSynth final : public InputSynth {
 public:
  X11InputSynth(Display* display, std::vector<KeyCode> spare)
      : display_(display), root_(XDefaultRootWindow(display)), slots_(slots_of(spare)) {}
  ~X11InputSynth() override {
    restore_spare_keycodes();
    XCloseDisplay(display_);
    unwatch_x_errors(display_);
  }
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
    const bool same_screen =
        XQueryPointer(display_, root_, &root_return, &child, &x, &y, &wx, &wy, &mask) != False;
    if (Result<void> r = outcome(); !r) return std::unexpected(r.error());
    if (!same_screen) return fail("the pointer is on another screen");
    return PointerPosition{x, y};
  }

  bool lost() const override { return x_display_lost(display_); }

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
    if (slots_.empty()) return fail("no spare keycode to type characters with");
    // Characters go out in runs that need no more distinct keycodes than
    // there are spare ones. A keycode keeps its character after the run: a
    // client that translates the event late must still see that character.
    std::size_t begin = 0;
    while (begin < pieces.size()) {
      std::map<char32_t, KeyCode> mapped;
      std::vector<bool> claimed(slots_.size(), false);
      std::vector<std::size_t> remaps;  // slots that get a character in this run
      bool rewrites = false;  // one of them carried another character
      std::size_t end = begin;
      for (; end < pieces.size(); ++end) {
        const TextPiece& piece = pieces[end];
        if (piece.kind == TextPiece::Kind::Key || mapped.contains(piece.character)) continue;
        if (mapped.size() == slots_.size()) break;
        const KeySym sym = keysym_of_character(piece.character);
        std::size_t slot = slot_carrying(sym);
        if (slot == slots_.size()) {
          slot = least_recently_used(claimed);
          rewrites = rewrites || slots_[slot].sym != NoSymbol;
          slots_[slot].sym = sym;
          remaps.push_back(slot);
        }
        claimed[slot] = true;
        slots_[slot].last_used = ++use_counter_;
        mapped.emplace(piece.character, slots_[slot].code);
      }
      remap(remaps, rewrites);
      for (std::size_t i = begin; i < end; ++i) {
        const TextPiece& piece = pieces[i];
        const KeyCode code =
            piece.kind == TextPiece::Kind::Key ? keycode_of(piece.key) : mapped.at(piece.character);
        if (code != 0) fake_click(code);
      }
      if (!mapped.empty()) {
        XSync(display_, False);
        last_character_sent_ = std::chrono::steady_clock::now();
      }
      begin = end;
    }
    return sync();
  }

 private:
  // A spare keycode and the character keysym it carries now (NoSymbol: none).
  struct SpareSlot {
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    std::uint64_t last_used = 0;
  };

  static std::vector<SpareSlot> slots_of(const std::vector<KeyCode>& spare) {
    std::vector<SpareSlot> slots;
    slots.reserve(spare.size());
    for (const KeyCode code : spare) slots.push_back(SpareSlot{code, NoSymbol, 0});
    return slots;
  }

  // The slot already carrying `sym`, or slots_.size().
  std::size_t slot_carrying(KeySym sym) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].sym == sym) return i;
    }
    return slots_.size();
  }

  // Unused slots count as used longest ago; the caller leaves one unclaimed.
  std::size_t least_recently_used(const std::vector<bool>& claimed) const {
    std::size_t best = slots_.size();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (claimed[i]) continue;
      if (best == slots_.size() || slots_[i].last_used < slots_[best].last_used) best = i;
    }
    return best;
  }

  // Gives the slots their new keysyms. A keycode that carried a character may
  // still be translated by a slow client: changing it waits for the settle time.
  void remap(const std::vector<std::size_t>& slots, bool rewrites) {
    if (rewrites) settle();
    for (const std::size_t i : slots) map_keycode(slots_[i].code, slots_[i].sym);
  }

  void restore_spare_keycodes() {
    bool any = false;
    for (const SpareSlot& slot : slots_) any = any || slot.sym != NoSymbol;
    if (!any) return;
    settle();
    for (SpareSlot& slot : slots_) {
      if (slot.sym == NoSymbol) continue;
      map_keycode(slot.code, NoSymbol);
      slot.sym = NoSymbol;
    }
    XSync(display_, False);
  }

  KeyCode keycode_of(SynthKey key) { return XKeysymToKeycode(display_, keysym_of(key)); }

  void fake_click(KeyCode code) {
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }

  void map_keycode(KeyCode code, KeySym sym) {
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(display_, code, 2, syms, 1);
  }

  // Only the part of the settle time not yet gone since the last character.
  void settle() {
    XSync(display_, False);
    std::this_thread::sleep_until(last_character_sent_ + REMAP_SETTLE);
  }

  Result<void> sync() {
    XSync(display_, False);
    return outcome();
  }

  // What the server made of the requests sent so far (after a round trip).
  Result<void> outcome() {
    if (x_display_lost(display_)) return fail("the connection to the X server is lost");
    if (const int code = take_x_protocol_error(display_); code != 0) {
      return fail("the X server refused a request (error " + std::to_string(code) + ")");
    }
    return {};
  }

  Display* display_;
  Window root_;
  std::vector<SpareSlot> slots_;
  std::uint64_t use_counter_ = 0;
  std::chrono::steady_clock::time_point last_character_sent_{};
};

// Keycodes without any keysym: free to carry characters while we run.
std::vector<KeyCode> spare_keycodes(Display* display) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per_code = 0;
  KeySym* map =
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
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
  return x11_input_synth(display);
}

Result<std::unique_ptr<InputSynth>> x11_input_synth(Display* display) {
  watch_x_errors(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
    XCloseDisplay(display);
    unwatch_x_errors(display);
    return fail("the X server has no XTest extension");
  }
  return std::make_unique<X11InputSynth>(display, spare_keycodes(display));
}

}  // namespace corvel

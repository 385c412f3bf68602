// Unicode typing through XTest on a private Xvfb: which keycodes carry which
// characters while the synthesizer lives, as any other client sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "platform/input_synth.h"
#include "support/x_input_recorder.h"
#include "support/xvfb.h"

// Last: Xlib's macros (None, Bool) break GoogleTest's headers.
#include <X11/Xlib.h>

#include "platform/linux/input_synth_x11.h"

namespace corvel {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

KeySym unicode_keysym(char32_t c) {
  return c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000UL | c);
}

std::vector<TextPiece> characters(std::u32string_view text) {
  std::vector<TextPiece> pieces;
  for (const char32_t c : text) pieces.push_back({TextPiece::Kind::Character, SynthKey::Tab, c});
  return pieces;
}

// The keysym a keycode carries on the server now.
KeySym keysym_now(Display* d, KeyCode code) {
  int per_code = 0;
  KeySym* syms = XGetKeyboardMapping(d, code, 1, &per_code);
  if (syms == nullptr) return NoSymbol;
  const KeySym first = per_code > 0 ? syms[0] : NoSymbol;
  XFree(syms);
  return first;
}

std::vector<KeyCode> keycodes_without_keysym(Display* d) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  std::vector<KeyCode> spare;
  for (int code = min_code; code <= max_code; ++code) {
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(code), 1, &per_code);
    bool empty = true;
    for (int i = 0; syms != nullptr && i < per_code; ++i) empty = empty && syms[i] == NoSymbol;
    if (syms != nullptr) XFree(syms);
    if (empty) spare.push_back(static_cast<KeyCode>(code));
  }
  return spare;
}

// A focused window whose key presses are read only when asked and translated
// with the keymap of that moment: a client too busy to keep up.
class LateReader {
 public:
  struct Press {
    KeyCode code;
    KeySym sym;  // what the keycode means when the event is finally read
  };

  explicit LateReader(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    Display* d = display_.get();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(d, XDefaultRootWindow(d), 0, 0, 100, 100, 0, CopyFromParent, InputOutput, nullptr,
                            CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(d, window_);
    for (XEvent event;;) {
      XNextEvent(d, &event);
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
  }

  bool ok() const { return display_ != nullptr; }

  std::vector<Press> read_presses() {
    Display* d = display_.get();
    XSync(d, False);  // every event sent before now is queued here
    std::vector<Press> presses;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != KeyPress) continue;
      const auto code = static_cast<KeyCode>(event.xkey.keycode);
      presses.push_back({code, keysym_now(d, code)});
    }
    return presses;
  }

 private:
  DisplayPtr display_;
  Window window_ = 0;
};

class X11Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    queries_.reset(XOpenDisplay(x_.display().c_str()));
    ASSERT_NE(queries_, nullptr);
    spare_ = keycodes_without_keysym(queries_.get());
    ASSERT_FALSE(spare_.empty());
  }

  std::size_t mapped_spare_keycodes() {
    std::size_t mapped = 0;
    for (const KeyCode code : spare_) mapped += keysym_now(queries_.get(), code) != NoSymbol ? 1 : 0;
    return mapped;
  }

  bool is_spare(KeyCode code) const { return std::find(spare_.begin(), spare_.end(), code) != spare_.end(); }

  test::Xvfb x_{false};
  DisplayPtr queries_;
  std::vector<KeyCode> spare_;
};

struct Batch {
  const char* name;
  const char* text;  // UTF-8
};

TEST_F(X11Typing, LateTranslationSeesTheTypedCharactersWhichKeepTheirKeycodes) {
  const std::vector<Batch> batches = {
      {"first", "hi"},
      {"the same characters again", "ihhi"},
      {"new characters beside kept ones", "wörld, hi € \xF0\x9F\x98\x80"},
      {"a repeat of one", "€"},
  };
  LateReader reader(x_.display());
  ASSERT_TRUE(reader.ok());
  auto synth = InputSynth::create();
  ASSERT_TRUE(synth) << synth.error().message;
  std::map<char32_t, KeyCode> keycode_of;
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.name);
    const std::u32string text = decode_utf8(batch.text).value();
    ASSERT_TRUE((*synth)->type_text(characters(text)));
    const std::vector<LateReader::Press> presses = reader.read_presses();
    ASSERT_EQ(presses.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(presses[i].sym, unicode_keysym(text[i])) << "character " << i;
      EXPECT_TRUE(is_spare(presses[i].code)) << "character " << i;
      // While the spare keycodes suffice, a character stays on its keycode.
      const auto kept = keycode_of.emplace(text[i], presses[i].code).first;
      EXPECT_EQ(kept->second, presses[i].code) << "character " << i;
    }
  }
  std::set<KeyCode> distinct;
  for (const auto& [c, code] : keycode_of) distinct.insert(code);
  EXPECT_EQ(distinct.size(), keycode_of.size());
  EXPECT_EQ(mapped_spare_keycodes(), keycode_of.size());

  synth->reset();
  EXPECT_EQ(mapped_spare_keycodes(), 0U);
}

TEST_F(X11Typing, TheLeastRecentlyUsedKeycodeTakesTheNextCharacter) {
  std::u32string fill;
  for (std::size_t i = 0; i < spare_.size(); ++i) fill.push_back(static_cast<char32_t>(0x4E00 + i));
  LateReader reader(x_.display());
  ASSERT_TRUE(reader.ok());
  auto synth = InputSynth::create();
  ASSERT_TRUE(synth) << synth.error().message;

  ASSERT_TRUE((*synth)->type_text(characters(fill)));
  const auto filled = reader.read_presses();
  ASSERT_EQ(filled.size(), fill.size());
  EXPECT_EQ(mapped_spare_keycodes(), spare_.size());
  ASSERT_TRUE((*synth)->type_text(characters(fill.substr(0, 1))));  // the oldest is used again
  ASSERT_EQ(reader.read_presses().size(), 1U);

  ASSERT_TRUE((*synth)->type_text(characters(U"Z")));
  const auto z = reader.read_presses();
  ASSERT_EQ(z.size(), 1U);
  EXPECT_EQ(z[0].sym, unicode_keysym(U'Z'));
  EXPECT_EQ(z[0].code, filled[1].code);
  for (std::size_t i = 0; i < fill.size(); ++i) {
    if (i == 1) continue;
    EXPECT_EQ(keysym_now(queries_.get(), filled[i].code), unicode_keysym(fill[i])) << "character " << i;
  }
}

TEST_F(X11Typing, MoreDistinctCharactersThanSpareKeycodesArriveInOrder) {
  test::XInputRecorder recorder(x_.display());
  recorder.warp(10, 10);
  // Distinct characters over two and a half spare sets, with repeats of
  // earlier ones between them, over several batches.
  std::u32string text = U"aé";
  for (std::size_t i = 0; i < spare_.size() * 5 / 2; ++i) {
    text.push_back(static_cast<char32_t>(0x4E00 + i));
    if (i % 4 == 0) text.push_back(U'a');
    if (i % 7 == 0) text.push_back(U'é');
  }
  const std::u32string more = U"é\U0001F600a";
  auto synth = InputSynth::create();
  ASSERT_TRUE(synth) << synth.error().message;
  ASSERT_TRUE((*synth)->type_text(characters(text)));
  ASSERT_TRUE((*synth)->type_text(characters(more)));
  const std::string expected = encode_utf8(text + more);
  EXPECT_TRUE(
      recorder.wait_for([&](const test::RecordedInput& r) { return r.text.size() >= expected.size(); }));
  EXPECT_EQ(recorder.recorded().text, expected);
  EXPECT_FALSE(recorder.any_key_held());

  synth->reset();
  EXPECT_EQ(mapped_spare_keycodes(), 0U);
}

// A request the server refuses fails the operation it went out with, and
// only that one; Xlib's own handling would end the process.
TEST_F(X11Typing, ARefusedRequestFailsItsOperationOnly) {
  Display* display = XOpenDisplay(x_.display().c_str());
  ASSERT_NE(display, nullptr);
  auto synth = x11_input_synth(display);
  ASSERT_TRUE(synth) << synth.error().message;
  KeySym sym = 0x61;
  XChangeKeyboardMapping(display, 0, 1, &sym, 1);  // keycode 0 lies below every server's range
  const Result<void> refused = (*synth)->button_click(MouseButton::Left);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the X server refused a request (error 2)");  // BadValue
  EXPECT_TRUE((*synth)->button_click(MouseButton::Left));
  EXPECT_TRUE((*synth)->cursor_position());
  EXPECT_FALSE((*synth)->lost());
}

}  // namespace
}  // namespace corvel

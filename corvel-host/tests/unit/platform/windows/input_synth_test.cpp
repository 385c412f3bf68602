#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/displays.h"
#include "core/input_injector.h"
#include "platform/displays.h"
#include "platform/windows/input_batches.h"
#include "platform/windows/monitor_enum.h"

namespace corvel {
namespace {

struct Expected {
  DWORD type;
  WORD vk;  // keyboard only
  WORD scan;  // keyboard only
  DWORD flags;
  std::int32_t data;  // mouse only
};

void expect_inputs(const std::vector<INPUT>& actual, const std::vector<Expected>& expected,
                   const char* name) {
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const INPUT& a = actual[i];
    const Expected& e = expected[i];
    EXPECT_EQ(a.type, e.type) << name << " #" << i;
    if (a.type == INPUT_MOUSE) {
      EXPECT_EQ(a.mi.dwFlags, e.flags) << name << " #" << i;
      EXPECT_EQ(static_cast<std::int32_t>(a.mi.mouseData), e.data) << name << " #" << i;
      EXPECT_EQ(a.mi.dx, 0) << name;
      EXPECT_EQ(a.mi.dy, 0) << name;
      EXPECT_EQ(a.mi.dwExtraInfo, INPUT_EXTRA_INFO) << name;
    } else {
      EXPECT_EQ(a.ki.wVk, e.vk) << name << " #" << i;
      EXPECT_EQ(a.ki.wScan, e.scan) << name << " #" << i;
      EXPECT_EQ(a.ki.dwFlags, e.flags) << name << " #" << i;
      EXPECT_EQ(a.ki.dwExtraInfo, INPUT_EXTRA_INFO) << name;
    }
  }
}

// A fixed layout: scan code = 0x100 + virtual key, so the test sees where it went.
WORD fake_scan(WORD vk) { return static_cast<WORD>(0x100 + vk); }

constexpr DWORD KB = INPUT_KEYBOARD;
constexpr DWORD MS = INPUT_MOUSE;
constexpr DWORD UP = KEYEVENTF_KEYUP;
constexpr DWORD EXT = KEYEVENTF_EXTENDEDKEY;
constexpr DWORD UNI = KEYEVENTF_UNICODE;

TEST(InputBatches, MouseButtonsAndWheel) {
  expect_inputs(button_inputs(MouseButton::Left, ButtonAction::Click),
                {{MS, 0, 0, MOUSEEVENTF_LEFTDOWN, 0}, {MS, 0, 0, MOUSEEVENTF_LEFTUP, 0}}, "click left");
  expect_inputs(button_inputs(MouseButton::Right, ButtonAction::Click),
                {{MS, 0, 0, MOUSEEVENTF_RIGHTDOWN, 0}, {MS, 0, 0, MOUSEEVENTF_RIGHTUP, 0}}, "click right");
  expect_inputs(button_inputs(MouseButton::Left, ButtonAction::Down), {{MS, 0, 0, MOUSEEVENTF_LEFTDOWN, 0}},
                "down");
  expect_inputs(button_inputs(MouseButton::Left, ButtonAction::Up), {{MS, 0, 0, MOUSEEVENTF_LEFTUP, 0}},
                "up");
  expect_inputs(wheel_inputs(3), {{MS, 0, 0, MOUSEEVENTF_WHEEL, -360}}, "wheel 3");
  expect_inputs(wheel_inputs(-1), {{MS, 0, 0, MOUSEEVENTF_WHEEL, 120}}, "wheel -1");
  expect_inputs(wheel_inputs(0), {{MS, 0, 0, MOUSEEVENTF_WHEEL, 0}}, "wheel 0");
  expect_inputs(wheel_inputs(-MAX_WHEEL_NOTCHES), {{MS, 0, 0, MOUSEEVENTF_WHEEL, 120 * MAX_WHEEL_NOTCHES}},
                "wheel at the bound");
}

TEST(InputBatches, KeysAndCombos) {
  expect_inputs(key_inputs(SynthKey::Enter, KeyAction::Click, fake_scan),
                {{KB, VK_RETURN, 0x10D, 0, 0}, {KB, VK_RETURN, 0x10D, UP, 0}}, "Enter");
  expect_inputs(key_inputs(SynthKey::Del, KeyAction::Click, fake_scan),
                {{KB, VK_DELETE, 0x12E, EXT, 0}, {KB, VK_DELETE, 0x12E, EXT | UP, 0}}, "Delete");
  expect_inputs(key_inputs(SynthKey::Left, KeyAction::Click, fake_scan),
                {{KB, VK_LEFT, 0x125, EXT, 0}, {KB, VK_LEFT, 0x125, EXT | UP, 0}}, "ArrowLeft");
  expect_inputs(key_inputs(SynthKey::Alt, KeyAction::Press, fake_scan), {{KB, VK_MENU, 0x112, 0, 0}},
                "press Alt");
  expect_inputs(key_inputs(SynthKey::Alt, KeyAction::Release, fake_scan), {{KB, VK_MENU, 0x112, UP, 0}},
                "release Alt");
  const std::vector<std::pair<const char*, WORD>> names = {{"Tab", VK_TAB},        {"Escape", VK_ESCAPE},
                                                           {"Backspace", VK_BACK}, {"ArrowUp", VK_UP},
                                                           {"ArrowDown", VK_DOWN}, {"ArrowRight", VK_RIGHT}};
  for (const auto& [name, vk] : names) {
    ASSERT_TRUE(key_for_name(name)) << name;
    EXPECT_EQ(virtual_key_of(*key_for_name(name)), vk) << name;
  }
  const auto win = combo_for_name("win");
  ASSERT_TRUE(win);
  EXPECT_EQ(virtual_key_of(win->at(0).key), VK_LWIN);
  const auto altf4 = combo_for_name("altf4");
  ASSERT_TRUE(altf4);
  EXPECT_EQ(virtual_key_of(altf4->at(1).key), VK_F4);
}

TEST(InputBatches, TextAsOneBatch) {
  const auto pieces = text_batch("a\tb\n\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_TRUE(pieces);
  expect_inputs(text_inputs(*pieces, fake_scan),
                {{KB, 0, 'a', UNI, 0},
                 {KB, 0, 'a', UNI | UP, 0},
                 {KB, VK_TAB, 0x109, 0, 0},
                 {KB, VK_TAB, 0x109, UP, 0},
                 {KB, 0, 'b', UNI, 0},
                 {KB, 0, 'b', UNI | UP, 0},
                 {KB, VK_RETURN, 0x10D, 0, 0},
                 {KB, VK_RETURN, 0x10D, UP, 0},
                 {KB, 0, 0xE9, UNI, 0},
                 {KB, 0, 0xE9, UNI | UP, 0},
                 {KB, 0, 0xD83D, UNI, 0},
                 {KB, 0, 0xD83D, UNI | UP, 0},
                 {KB, 0, 0xDE00, UNI, 0},
                 {KB, 0, 0xDE00, UNI | UP, 0}},
                "text");
  EXPECT_TRUE(text_inputs({}, fake_scan).empty());
}

struct MoveCase {
  const char* name;
  std::size_t selected;
  POINT start;
  InputEvent event;
  POINT expected;
};

TEST(InputSynthWindows, PointerMovesClampToSelectedDisplay) {
  // Inside the one 1920x1080 screen of the test server.
  const std::vector<MonitorRect> list = {{0, 0, 1000, 700}, {1000, 100, 800, 600}};
  const std::vector<MoveCase> cases = {
      {"abs origin of the second", 1, {5, 5}, MoveAbs{0, 0}, {1000, 100}},
      {"abs beyond", 1, {5, 5}, MoveAbs{5000, -7}, {1799, 100}},
      {"rel far left", 1, {1500, 300}, MoveRel{-100000, 0}, {1000, 300}},
      {"rel huge right", 1, {1500, 300}, MoveRel{INT_MAX, 0}, {1799, 300}},
      {"rel from the other display", 0, {1500, 300}, MoveRel{0, 0}, {999, 300}},
      {"beyond the list uses the last", 4, {5, 5}, MoveAbs{1, 2}, {1001, 102}},
  };
  auto synth = InputSynth::create();
  ASSERT_TRUE(synth);
  for (const auto& c : cases) {
    ASSERT_TRUE(SetCursorPos(c.start.x, c.start.y)) << c.name;
    apply_input_event(c.event, **synth, list, c.selected);
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p)) << c.name;
    EXPECT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_EQ(p.y, c.expected.y) << c.name;
  }
}

TEST(InputSynthWindows, InjectorThreadAppliesInOrderAndEnds) {
  auto [tx, rx] = make_input_channel();
  InputInjectorShared shared{
      std::make_shared<InputReceiver>(std::move(rx)),
      std::make_shared<const std::vector<MonitorRect>>(std::vector<MonitorRect>{{0, 0, 1920, 1080}}),
      std::make_shared<std::atomic<std::size_t>>(0)};
  std::thread injector([shared] { input_injector_thread(shared); });
  tx.send(MoveAbs{100, 100});
  tx.send(MoveRel{-30, 20});
  tx.send(Scroll{0});
  { InputSender gone = std::move(tx); }
  injector.join();
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 70);
  EXPECT_EQ(p.y, 120);
}

TEST(DisplaysWindows, EnumerationGivesThePrimaryScreen) {
  auto service = DisplayService::create();
  ASSERT_TRUE(service);
  const auto list = build_display_list((*service)->monitors());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].left, 0);
  EXPECT_EQ(list[0].top, 0);
  EXPECT_EQ(list[0].width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(list[0].height, GetSystemMetrics(SM_CYSCREEN));
  ASSERT_TRUE(SetCursorPos(321, 123));
  EXPECT_EQ((*service)->cursor_position(), (PointerPosition{321, 123}));
}

}  // namespace
}  // namespace corvel

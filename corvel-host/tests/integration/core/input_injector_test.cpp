#include "core/input_injector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "support/x_input_recorder.h"
#include "support/xvfb.h"

namespace corvel {
namespace {

const std::vector<MonitorRect> TWO_DISPLAYS = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

TEST(InputInjectorTables, KeysCombosAndText) {
  EXPECT_EQ(key_for_name("Enter"), SynthKey::Enter);
  EXPECT_EQ(key_for_name("ArrowRight"), SynthKey::Right);
  EXPECT_EQ(key_for_name("enter"), std::nullopt);
  EXPECT_EQ(key_for_name(""), std::nullopt);
  using A = ComboStep::Action;
  EXPECT_EQ(combo_for_name("alttab"),
            (std::vector<ComboStep>{
                {A::Press, SynthKey::Alt}, {A::Click, SynthKey::Tab}, {A::Release, SynthKey::Alt}}));
  EXPECT_EQ(combo_for_name("win"), (std::vector<ComboStep>{{A::Click, SynthKey::LeftWin}}));
  EXPECT_EQ(combo_for_name("AltF4"), std::nullopt);

  using K = TextPiece::Kind;
  EXPECT_EQ(text_batch("a\tb\n\xF0\x9F\x98\x80"),
            (std::vector<TextPiece>{{K::Character, SynthKey::Tab, U'a'},
                                    {K::Key, SynthKey::Tab, 0},
                                    {K::Character, SynthKey::Tab, U'b'},
                                    {K::Key, SynthKey::Enter, 0},
                                    {K::Character, SynthKey::Tab, U'\U0001F600'}}));
  EXPECT_EQ(text_batch(std::string("ab\0c", 4)), std::nullopt);
  EXPECT_EQ(text_batch(""), std::vector<TextPiece>{});
}

struct MoveCase {
  const char* name;
  std::size_t selected;
  std::pair<int, int> start;
  InputEvent event;
  std::pair<int, int> expected;
};

class InjectorOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    recorder_ = std::make_unique<test::XInputRecorder>(x_.display());
  }

  // Runs the injector thread over `events` until its last sender is gone.
  void inject(std::vector<InputEvent> events, std::size_t selected = 0) {
    auto [tx, rx] = make_input_channel();
    InputInjectorShared shared{std::make_shared<InputReceiver>(std::move(rx)),
                               std::make_shared<const std::vector<MonitorRect>>(TWO_DISPLAYS),
                               std::make_shared<std::atomic<std::size_t>>(selected)};
    std::thread injector([shared] { input_injector_thread(shared); });
    for (auto& e : events) tx.send(std::move(e));
    { InputSender gone = std::move(tx); }
    injector.join();
  }

  test::Xvfb x_;
  std::unique_ptr<test::XInputRecorder> recorder_;
};

TEST_F(InjectorOnX, PointerMovesClampToSelectedDisplay) {
  const std::vector<MoveCase> cases = {
      {"abs origin of B", 1, {10, 10}, MoveAbs{0, 0}, {1920, 0}},
      {"abs beyond B", 1, {10, 10}, MoveAbs{5000, -7}, {3199, 0}},
      {"abs most negative", 1, {10, 10}, MoveAbs{INT_MIN, INT_MIN}, {1920, 0}},
      {"rel far left", 1, {2500, 500}, MoveRel{-100000, 0}, {1920, 500}},
      {"rel huge right", 1, {2500, 500}, MoveRel{INT_MAX, 0}, {3199, 500}},
      {"rel from another display", 0, {2500, 1050}, MoveRel{0, 0}, {1919, 1050}},
      {"rel huge down on B", 1, {2500, 500}, MoveRel{0, INT_MAX}, {2500, 1023}},
      {"beyond the list uses the last", 9, {10, 10}, MoveAbs{1, 2}, {1921, 2}},
      {"abs on A", 0, {2500, 10}, MoveAbs{1919, 1079}, {1919, 1079}},
  };
  auto synth = InputSynth::create();
  ASSERT_TRUE(synth) << synth.error().message;
  auto displays = DisplayService::create();  // reads the pointer on a connection of its own
  ASSERT_TRUE(displays);
  for (const auto& c : cases) {
    recorder_->warp(c.start.first, c.start.second);
    apply_input_event(c.event, **synth, TWO_DISPLAYS, c.selected);
    EXPECT_EQ((*displays)->cursor_position(), (PointerPosition{c.expected.first, c.expected.second}))
        << c.name;
  }
}

TEST_F(InjectorOnX, ButtonsAndWheel) {
  recorder_->warp(100, 100);
  inject(
      {ClickLeft{}, ClickRight{}, LeftDown{}, LeftUp{}, Scroll{2}, Scroll{-1}, Scroll{0}, Scroll{INT_MAX}});
  std::vector<std::string> expected = {"1+", "1-", "3+", "3-", "1+", "1-",
                                       "5+", "5-", "5+", "5-", "4+", "4-"};
  for (int i = 0; i < 100; ++i) {
    expected.emplace_back("5+");
    expected.emplace_back("5-");
  }
  EXPECT_TRUE(
      recorder_->wait_for([&](const test::RecordedInput& r) { return r.buttons.size() >= expected.size(); }));
  EXPECT_EQ(recorder_->recorded().buttons, expected);
}

TEST_F(InjectorOnX, KeysAndCombosLeaveNothingHeld) {
  recorder_->warp(100, 100);
  inject({Key{"Enter"}, Key{"enter"}, Key{"Escape"}, Key{"ArrowUp"}, Key{"Delete"}, Key{"Backspace"},
          KeyCombo{"alttab"}, KeyCombo{"nope"}, KeyCombo{"win"}, Key{"Tab"}});
  const std::vector<std::string> expected = {"Return", "Escape", "Up",      "Delete", "BackSpace",
                                             "Alt_L",  "Tab",    "Super_L", "Tab"};
  EXPECT_TRUE(
      recorder_->wait_for([&](const test::RecordedInput& r) { return r.keys.size() >= expected.size(); }));
  EXPECT_EQ(recorder_->recorded().keys, expected);
  EXPECT_FALSE(recorder_->any_key_held());
}

TEST_F(InjectorOnX, UnicodeTextBeyondSpareKeycodes) {
  recorder_->warp(100, 100);
  // More distinct characters than there are spare keycodes, repeats, both
  // control characters, Latin-1, BMP and astral characters.
  const std::string first = "Hello, wörld!\tÆøå ≠ 日本語 \xF0\x9F\x98\x80\xF0\x9D\x84\x9E aa\nzZ0189#~";
  const std::string second = "second €";
  inject({Text{first}, Text{std::string("no\0pe", 5)}, Text{""}, Text{second}});
  const std::string expected = first + second;
  EXPECT_TRUE(
      recorder_->wait_for([&](const test::RecordedInput& r) { return r.text.size() >= expected.size(); }));
  EXPECT_EQ(recorder_->recorded().text, expected);
  EXPECT_FALSE(recorder_->any_key_held());
}

TEST(InputInjector, NoDesktopReportsAndEnds) {
  ::setenv("DISPLAY", ":65000", 1);
  auto [tx, rx] = make_input_channel();
  InputInjectorShared shared{std::make_shared<InputReceiver>(std::move(rx)),
                             std::make_shared<const std::vector<MonitorRect>>(TWO_DISPLAYS),
                             std::make_shared<std::atomic<std::size_t>>(0)};
  ::testing::internal::CaptureStderr();
  input_injector_thread(shared);  // returns although a sender is still alive
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, input_synth_failed_line(Error{"cannot connect to the X server"}) + "\n");
  tx.send(ClickLeft{});  // dropped: nobody will ever take it
  EXPECT_EQ(shared.input_rx->try_receive(), std::nullopt);
}

// Xlib's own handling of a lost server would end the whole process here.
TEST(InputInjector, LosingTheDesktopEndsTheThreadNotTheProcess) {
  auto x = std::make_unique<test::Xvfb>(false, 640, 480);
  ::setenv("DISPLAY", x->display().c_str(), 1);
  auto [tx, rx] = make_input_channel();
  InputInjectorShared shared{std::make_shared<InputReceiver>(std::move(rx)),
                             std::make_shared<const std::vector<MonitorRect>>(TWO_DISPLAYS),
                             std::make_shared<std::atomic<std::size_t>>(0)};
  ::testing::internal::CaptureStderr();
  std::thread injector([shared] { input_injector_thread(shared); });
  {
    test::XInputRecorder recorder(x->display());
    tx.send(ClickLeft{});
    EXPECT_TRUE(recorder.wait_for([](const test::RecordedInput& r) { return !r.buttons.empty(); }));
  }
  x.reset();
  tx.send(MoveAbs{5, 5});
  tx.send(Text{"ab"});
  injector.join();  // the sending end is still alive
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, input_synth_lost_line() + "\n");
  tx.send(ClickLeft{});  // dropped: nobody will ever take it
  EXPECT_EQ(shared.input_rx->try_receive(), std::nullopt);
}

}  // namespace
}  // namespace corvel

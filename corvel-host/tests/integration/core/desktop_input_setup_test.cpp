#include "core/desktop_input_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/displays.h"
#include "platform/displays.h"
#include "support/x_input_recorder.h"
#include "support/xvfb.h"
#include "test/eventually.h"

namespace corvel {

InputSender* kept_sender = nullptr;  // reachable for ever, on purpose

namespace {

using test::eventually;

TEST(DesktopInputSetup, EmptyListBecomesTheDefaultEntry) {
  SharedState state = make_shared_state(Config{});
  ::testing::internal::CaptureStdout();
  install_display_list(state, {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "monitors: 1 detected\n");
  EXPECT_EQ(*state.displays, std::vector<MonitorRect>{DEFAULT_MONITOR});
  EXPECT_EQ(state.display_count, 1U);
}

TEST(DesktopInputSetup, TrackerAndInjectorFollowTheSelectedDisplay) {
  test::Xvfb x;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  test::XInputRecorder recorder(x.display());
  SharedState state = make_shared_state(Config{});
  ::testing::internal::CaptureStdout();
  install_display_list(state, load_display_list());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "monitors: 2 detected\n");
  ASSERT_EQ(state.display_count, 2U);

  ASSERT_TRUE(start_cursor_tracker(state));
  ASSERT_TRUE(start_input_injector(state));
  // The detached injector must never wake again once this test's server is
  // gone (Xlib ends the process on a lost connection): one sender stays.
  kept_sender = new InputSender(state.input_tx);
  recorder.warp(2500, 700);
  state.selected_display->store(1);
  // Read as the viewers read: a resting tracker is woken first.
  const auto pixel_pos = [&] {
    state.cursor_demand->await_fresh();
    return state.cursor_pixel_pos->load();
  };
  EXPECT_TRUE(eventually([&] { return pixel_pos() == ((580ULL << 32U) | 700U); }));
  const CursorNorm norm = state.cursor_norm->copy();
  EXPECT_EQ(norm.x, 580.0F / 1280.0F);
  EXPECT_EQ(norm.y, 700.0F / 1024.0F);

  state.input_tx.send(MoveAbs{5000, -7});
  EXPECT_TRUE(eventually([&] { return pixel_pos() == (1279ULL << 32U); }));
}

}  // namespace
}  // namespace corvel

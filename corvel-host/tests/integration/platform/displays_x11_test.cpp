#include <gtest/gtest.h>

#include <cstdlib>

#include "core/displays.h"
#include "platform/displays.h"
#include "support/x_input_recorder.h"
#include "support/xvfb.h"

namespace corvel {
namespace {

TEST(DisplaysX11, RandrMonitorsPrimaryFirst) {
  test::Xvfb x;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  auto service = DisplayService::create();
  ASSERT_TRUE(service) << service.error().message;
  auto monitors = (*service)->monitors();
  ASSERT_EQ(monitors.size(), 2U);
  EXPECT_EQ(load_display_list(), (std::vector<MonitorRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}));
  sort_monitor_infos(monitors);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_FALSE(monitors[1].primary);
}

TEST(DisplaysX11, CursorPositionFollowsThePointer) {
  test::Xvfb x;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  auto service = DisplayService::create();
  ASSERT_TRUE(service) << service.error().message;
  test::XInputRecorder recorder(x.display());
  recorder.warp(2500, 700);
  auto pos = (*service)->cursor_position();
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, (PointerPosition{2500, 700}));
}

TEST(DisplaysX11, NoServerMeansDefaultList) {
  ::setenv("DISPLAY", ":65000", 1);
  EXPECT_FALSE(DisplayService::create());
  EXPECT_EQ(load_display_list(), std::vector<MonitorRect>{DEFAULT_MONITOR});
}

}  // namespace
}  // namespace corvel

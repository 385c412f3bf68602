#include "core/displays.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cursor_tracker.h"

namespace corvel {
namespace {

TEST(DisplayList, SelectedEntryAndCountLine) {
  const std::vector<MonitorRect> list = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(selected_entry(list, 0), list[0]);
  EXPECT_EQ(selected_entry(list, 1), list[1]);
  EXPECT_EQ(selected_entry(list, 7), list[1]);
  EXPECT_EQ(selected_entry({}, 3), DEFAULT_MONITOR);
  EXPECT_EQ(monitors_detected_line(1), "monitors: 1 detected");
  EXPECT_EQ(monitors_detected_line(12), "monitors: 12 detected");
}

struct TrackCase {
  const char* name;
  std::size_t selected;
  Result<PointerPosition> pointer;
  std::uint32_t xr;
  std::uint32_t yr;
};

TEST(CursorTracker, OutputsAgainstSelectedEntry) {
  const std::vector<MonitorRect> list = {{0, 0, 1920, 1080}, {-1280, -100, 1280, 1024}};
  const std::vector<TrackCase> cases = {
      {"bottom-right pixel", 0, PointerPosition{1919, 1079}, 1919, 1079},
      {"inside the second", 1, PointerPosition{-1000, 0}, 280, 100},
      {"on another display: nearest point", 0, PointerPosition{-1000, 2000}, 0, 1079},
      {"beyond the list uses the last", 9, PointerPosition{5000, -5000}, 1279, 0},
      {"failed read counts as (0, 0)", 1, fail("gone"), 1279, 100},
  };
  for (const auto& c : cases) {
    CursorTrackerShared shared{std::make_shared<std::atomic<std::size_t>>(c.selected),
                               std::make_shared<const std::vector<MonitorRect>>(list),
                               std::make_shared<Locked<CursorNorm>>(),
                               std::make_shared<std::atomic<std::uint64_t>>(0), nullptr};
    cursor_tracker_pass(shared, [&] { return c.pointer; });
    const MonitorRect rect = selected_entry(list, c.selected);
    EXPECT_EQ(shared.cursor_pixel_pos->load(), (std::uint64_t{c.xr} << 32U) | c.yr) << c.name;
    const CursorNorm norm = shared.cursor_norm->copy();
    EXPECT_EQ(norm.x, static_cast<float>(c.xr) / static_cast<float>(rect.width)) << c.name;
    EXPECT_EQ(norm.y, static_cast<float>(c.yr) / static_cast<float>(rect.height)) << c.name;
    EXPECT_LT(norm.x, 1.0F) << c.name;
  }
}

TEST(CursorTracker, SamplesEveryPeriodAndFollowsSelection) {
  auto selected = std::make_shared<std::atomic<std::size_t>>(0);
  CursorTrackerShared shared{selected,
                             std::make_shared<const std::vector<MonitorRect>>(
                                 std::vector<MonitorRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}),
                             std::make_shared<Locked<CursorNorm>>(),
                             std::make_shared<std::atomic<std::uint64_t>>(0),
                             std::make_shared<CursorDemand>()};
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::uint64_t> seen;
  int reads = 0;
  run_cursor_tracker(
      shared,
      [&]() -> Result<PointerPosition> {
        return PointerPosition{2000 + reads++, 10};
      },
      [&](std::chrono::milliseconds period) {
        sleeps.push_back(period);
        shared.demand->await_fresh();  // a reader keeps the tracker sampling
        seen.push_back(shared.cursor_pixel_pos->load());
        selected->store(1);  // picked up by the next pass
        return sleeps.size() < 3;
      });
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(3, CURSOR_TRACK_PERIOD));
  EXPECT_EQ(seen,
            (std::vector<std::uint64_t>{(1919ULL << 32U) | 10, (81ULL << 32U) | 10, (82ULL << 32U) | 10}));
}

}  // namespace
}  // namespace corvel

#include "platform/monitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvel {
namespace {

struct SortCase {
  const char* name;
  std::vector<MonitorInfo> enumerated;
  std::vector<MonitorRect> expected;
};

TEST(DisplayList, OrderPrimaryThenLeftThenTop) {
  const std::vector<SortCase> cases = {
      {"none gives the default entry", {}, {DEFAULT_MONITOR}},
      {"one entry is kept as is", {{-5, 3, 800, 600, false}}, {{-5, 3, 800, 600}}},
      {"second display on the left stays second",
       {{-1920, 0, 1920, 1080, false}, {0, 0, 1920, 1080, true}},
       {{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}}},
      {"others by left edge, signed",
       {{1920, 0, 1280, 1024, false}, {0, 0, 1920, 1080, true}, {-1280, 0, 1280, 1024, false}},
       {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}, {1920, 0, 1280, 1024}}},
      {"same left edge: smaller top first",
       {{0, 0, 1920, 1080, true}, {1920, 500, 800, 600, false}, {1920, -600, 800, 600, false}},
       {{0, 0, 1920, 1080}, {1920, -600, 800, 600}, {1920, 500, 800, 600}}},
      {"equal keys keep enumeration order",
       {{10, 10, 100, 100, false}, {10, 10, 200, 200, false}, {10, 10, 300, 300, false}},
       {{10, 10, 100, 100}, {10, 10, 200, 200}, {10, 10, 300, 300}}},
      {"mirrored: the primary first, the others in enumeration order",
       {{0, 0, 800, 600, false}, {0, 0, 1024, 768, true}, {0, 0, 640, 480, false}},
       {{0, 0, 1024, 768}, {0, 0, 800, 600}, {0, 0, 640, 480}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_display_list(c.enumerated), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvel

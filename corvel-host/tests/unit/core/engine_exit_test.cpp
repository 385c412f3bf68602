#include "core/engine_exit.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(ExitRequest, WakesOnlyTheWakerInPlaceAndOnlyOnce) {
  struct Case {
    const char* name;
    bool waker_cleared;
    bool set_after_request;
    int expected_wakes;
  };
  for (const Case& c : {Case{"set before", false, false, 1}, Case{"cleared before", true, false, 0},
                        Case{"set after", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    ExitRequest exit;
    int wakes = 0;
    if (!c.set_after_request) exit.set_waker([&] { ++wakes; });
    if (c.waker_cleared) exit.set_waker({});
    exit.request();
    exit.request();
    if (c.set_after_request) exit.set_waker([&] { ++wakes; });
    exit.wait();  // does not block once requested
    EXPECT_EQ(wakes, c.expected_wakes);
  }
}

}  // namespace
}  // namespace corvel

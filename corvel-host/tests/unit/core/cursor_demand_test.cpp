#include "core/cursor_demand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/cursor_tracker.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A clock the test moves by hand.
struct FakeClock {
  CursorDemand::Now now() {
    return [this] {
      std::lock_guard lock(mutex);
      return at;
    };
  }
  void advance(CursorDemand::Clock::duration d) {
    std::lock_guard lock(mutex);
    at += d;
  }
  std::mutex mutex;
  CursorDemand::Clock::time_point at{std::chrono::hours(1)};
};

// The real tracker loop on its own thread, reading a pointer the test moves.
struct RunningTracker {
  explicit RunningTracker(std::shared_ptr<CursorDemand> d) : demand(std::move(d)) {
    shared = CursorTrackerShared{
        std::make_shared<std::atomic<std::size_t>>(0),
        std::make_shared<const std::vector<MonitorRect>>(1, MonitorRect{0, 0, 1920, 1080}),
        std::make_shared<Locked<CursorNorm>>(), std::make_shared<std::atomic<std::uint64_t>>(0), demand};
    thread = std::thread([this] {
      run_cursor_tracker(
          shared,
          [this]() -> Result<PointerPosition> {
            while (stuck.load()) std::this_thread::sleep_for(1ms);  // a desktop that does not answer
            return PointerPosition{x.load(), 5};
          },
          [this](std::chrono::milliseconds) {
            std::this_thread::sleep_for(1ms);
            return !stop.load();
          });
    });
  }
  ~RunningTracker() {
    stop = true;
    stuck = false;
    demand->await_fresh();  // a resting tracker wakes to see the stop
    thread.join();
  }
  std::uint64_t x_reported() const { return shared.cursor_pixel_pos->load() >> 32U; }

  std::shared_ptr<CursorDemand> demand;
  CursorTrackerShared shared;
  std::atomic<int> x{100};
  std::atomic<bool> stuck{false};
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST(CursorDemand, TrackerRestsWhileNothingReadsAndAReaderThenGetsTheCurrentPointer) {
  FakeClock clock;
  auto demand = std::make_shared<CursorDemand>(clock.now());
  RunningTracker tracker(demand);
  // Nothing has read yet: one sample, then rest.
  EXPECT_TRUE(eventually([&] { return demand->resting(); }));
  EXPECT_EQ(tracker.x_reported(), 100U);

  // A reader wakes it and reads the pointer where it is now, at once.
  tracker.x = 200;
  demand->await_fresh();
  EXPECT_EQ(tracker.x_reported(), 200U);
  // Within the rest time after a read the tracker samples on.
  tracker.x = 300;
  EXPECT_TRUE(eventually([&] { return tracker.x_reported() == 300U; }));
  EXPECT_FALSE(demand->resting());

  // Quiet for the rest time: it rests again and the output stays old.
  clock.advance(CursorDemand::REST_AFTER);
  EXPECT_TRUE(eventually([&] { return demand->resting(); }));
  tracker.x = 400;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(tracker.x_reported(), 300U);
  demand->await_fresh();
  EXPECT_EQ(tracker.x_reported(), 400U);
}

TEST(CursorDemand, APollingReaderIsNotHeldUpAndReadsTheFreshSample) {
  FakeClock clock;
  auto demand = std::make_shared<CursorDemand>(clock.now());
  std::optional<CursorDemand::Pending> pending;
  RunningTracker tracker(demand);
  EXPECT_TRUE(eventually([&] { return demand->resting(); }));

  tracker.x = 200;
  EXPECT_FALSE(demand->poll_fresh(pending));  // woken; its sample is still to come
  EXPECT_TRUE(eventually([&] { return demand->poll_fresh(pending); }));
  EXPECT_EQ(tracker.x_reported(), 200U);
  EXPECT_TRUE(demand->poll_fresh(pending));  // and it stays current

  // A tracker stuck in its pointer query holds a reader no longer than the wait.
  clock.advance(CursorDemand::REST_AFTER);
  EXPECT_TRUE(eventually([&] { return demand->resting(); }));
  tracker.stuck = true;
  EXPECT_FALSE(demand->poll_fresh(pending));
  EXPECT_FALSE(demand->poll_fresh(pending));
  clock.advance(CursorDemand::FRESH_WAIT);
  EXPECT_TRUE(demand->poll_fresh(pending));
}

}  // namespace
}  // namespace corvel

#include "viewer/channels/abr_loop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/fake_data_channel.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = AbrTickResult::Kind;

// One controller on a clock of the test's own.
class AbrSim {
 public:
  AbrSim() : controller_(now_, target, shed) {}

  // A tick `after` the previous one with the given buffer and skipped frames.
  AbrTickResult tick(Clock::duration after, std::uint64_t raw, std::uint32_t skipped = 0) {
    now_ += after;
    channel.buffered.store(raw);
    shed->fetch_add(skipped);
    return controller_.tick(now_, channel);
  }
  // The status line of a tick that must be processed.
  std::string line(Clock::duration after, std::uint64_t raw, std::uint32_t skipped = 0) {
    AbrTickResult r = tick(after, raw, skipped);
    EXPECT_EQ(r.kind, Kind::Decided);
    return abr_status_line(r.decision);
  }
  AbrReason reason(std::uint64_t raw, std::uint32_t skipped = 0) {
    AbrTickResult r = tick(ABR_TICK, raw, skipped);
    EXPECT_EQ(r.kind, Kind::Decided);
    return r.decision.reason;
  }
  // The four warm-up ticks on an empty buffer (they climb one step), then the target.
  void warm_up(std::uint32_t then_target) {
    for (int i = 0; i < 4; ++i) (void)tick(ABR_TICK, 0);
    target->store(then_target);
  }
  const AbrState& state() const { return controller_.state(); }

  std::shared_ptr<std::atomic<std::uint32_t>> target =
      std::make_shared<std::atomic<std::uint32_t>>(INITIAL_TARGET_BITRATE);
  std::shared_ptr<std::atomic<std::uint32_t>> shed = std::make_shared<std::atomic<std::uint32_t>>(0);
  test::FakeDataChannel channel;

 private:
  Clock::time_point now_ = Clock::time_point(10h);
  AbrController controller_;
};

TEST(AbrController, FirstTickIsSkippedAndDropsWhatWasCounted) {
  AbrSim sim;
  sim.shed->store(5);
  EXPECT_EQ(sim.tick(0ms, 500'000).kind, Kind::Skipped);
  EXPECT_EQ(sim.shed->load(), 0U);
  EXPECT_EQ(sim.target->load(), INITIAL_TARGET_BITRATE);
}

TEST(AbrController, WarmUpIgnoresSkippedFramesThenReactsToThem) {
  AbrSim sim;
  const std::vector<std::string> expected = {
      "abr calm        buf=      0 ewma=      0 shed/s= 0.0 streak=1 cd=0 bad=12000  2500 ->  2500 kbps",
      "abr calm        buf=      0 ewma=      0 shed/s= 0.0 streak=2 cd=0 bad=12000  2500 ->  2500 kbps",
      "abr calm        buf=      0 ewma=      0 shed/s= 0.0 streak=3 cd=0 bad=12000  2500 ->  2500 kbps",
      "abr up          buf=      0 ewma=      0 shed/s= 0.0 streak=3 cd=0 bad=12000  2500 ->  3250 kbps",
      "abr down(shed)  buf=      0 ewma=      0 shed/s=400.0 streak=0 cd=4 bad=3250  3250 ->  2166 kbps",
  };
  for (const std::string& want : expected) {
    EXPECT_EQ(sim.line(ABR_TICK, 0, 100), want);
    EXPECT_EQ(sim.shed->load(), 0U);  // consumed on every processed tick
  }
  EXPECT_EQ(sim.target->load(), 2'166'666U);
}

struct DownCase {
  const char* name;
  std::uint32_t target;
  std::uint64_t raw;
  std::uint32_t skipped;  // over one 250 ms tick
  AbrReason reason;
  std::uint32_t next;
};

class AbrDownStep : public ::testing::TestWithParam<DownCase> {};

TEST_P(AbrDownStep, BacksOffByItsShare) {
  const DownCase& c = GetParam();
  AbrSim sim;
  sim.warm_up(c.target);
  AbrTickResult r = sim.tick(ABR_TICK, c.raw, c.skipped);
  ASSERT_EQ(r.kind, Kind::Decided);
  EXPECT_EQ(r.decision.reason, c.reason);
  EXPECT_EQ(sim.target->load(), c.next);
  if (c.reason == AbrReason::DownBuf || c.reason == AbrReason::DownShed || c.reason == AbrReason::DownDeep) {
    EXPECT_EQ(sim.state().cooldown, ABR_COOLDOWN_TICKS);
    EXPECT_EQ(sim.state().bad, c.target);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbrDownStep,
    ::testing::Values(
        // 1,666,666 before the floor.
        DownCase{"shed_at_the_limit", 2'500'000, 0, 2, AbrReason::DownShed, 2'000'000},
        DownCase{"shed_below_the_limit_climbs", 2'500'000, 0, 1, AbrReason::Up, 3'250'000},
        DownCase{"buffer_not_deep_at_350000", 3'000'000, 350'000, 0, AbrReason::DownBuf, 2'250'000},
        DownCase{"buffer_just_over_congestion", 3'000'000, 200'001, 0, AbrReason::DownBuf, 2'250'000},
        DownCase{"buffer_at_congestion_stays_calm", 3'000'000, 200'000, 0, AbrReason::Drain, 3'000'000},
        DownCase{"deep_at_350001", 3'000'000, 350'001, 0, AbrReason::DownDeep, 2'000'000},
        DownCase{"deep_high_target_by_thirds", 9'000'002, 400'000, 0, AbrReason::DownDeep, 6'000'000},
        DownCase{"buffer_high_target_by_quarters", 9'000'003, 250'000, 0, AbrReason::DownBuf, 6'750'000},
        DownCase{"shed_with_shallow_buffer", 9'000'000, 100'000, 10, AbrReason::DownShed, 6'000'000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AbrController, CongestionHasHysteresis) {
  // Calm stays calm at 150,000 bytes: the smoothed buffer only drains.
  AbrSim calm;
  calm.warm_up(3'000'000);
  EXPECT_EQ(calm.reason(150'000), AbrReason::Drain);
  EXPECT_FALSE(calm.state().congested);

  // Congested stays congested at 150,000 bytes, and clears below 120,000.
  AbrSim sim;
  sim.warm_up(3'000'000);
  EXPECT_EQ(sim.reason(250'000), AbrReason::DownBuf);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sim.reason(150'000), AbrReason::Cooldown);
  EXPECT_TRUE(sim.state().congested);
  EXPECT_EQ(sim.state().calm, 0U);
  EXPECT_EQ(sim.reason(150'000), AbrReason::DownBuf);  // 2,250,000 -> the floor
  EXPECT_EQ(sim.target->load(), ABR_FLOOR);
  EXPECT_EQ(sim.reason(119'999), AbrReason::Cooldown);
  EXPECT_FALSE(sim.state().congested);
  EXPECT_EQ(sim.state().calm, 1U);  // a calm cooldown tick counts toward recovery
}

TEST(AbrController, DeepBufferOverridesCooldown) {
  AbrSim sim;
  sim.warm_up(3'000'000);
  EXPECT_EQ(sim.reason(350'000), AbrReason::DownBuf);
  EXPECT_EQ(sim.reason(350'000), AbrReason::Cooldown);
  EXPECT_EQ(sim.reason(350'001), AbrReason::DownDeep);
  EXPECT_EQ(sim.target->load(), ABR_FLOOR);  // 2,250,000 / 3 * 2 is below it
  EXPECT_EQ(sim.state().cooldown, ABR_COOLDOWN_TICKS);
}

TEST(AbrController, DeepAtTheFloorStarvesThenLifts) {
  AbrSim sim;
  sim.warm_up(ABR_FLOOR);
  const std::string at_floor =
      "abr down(shed)  buf= 400000 ewma= 400000 shed/s= 0.0 streak=0 cd=4 bad=12000  2000 ->  2000 kbps";
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(sim.line(ABR_TICK, 400'000), at_floor) << i;
    EXPECT_EQ(sim.state().starve, static_cast<std::uint32_t>(i));
  }
  EXPECT_EQ(
      sim.line(ABR_TICK, 400'000),
      "abr starve      buf= 400000 ewma= 400000 shed/s= 0.0 streak=0 cd=4 bad=2000  2000 ->   600 kbps");
  EXPECT_EQ(sim.target->load(), ABR_STARVE_RATE);
  EXPECT_EQ(sim.state().starve, 8U);
  EXPECT_EQ(
      sim.line(ABR_TICK, 400'000),
      "abr down(deep)  buf= 400000 ewma= 400000 shed/s= 0.0 streak=0 cd=4 bad=2000   600 ->  2000 kbps");
  EXPECT_EQ(sim.target->load(), ABR_FLOOR);
  EXPECT_EQ(sim.state().starve, 0U);
  EXPECT_EQ(sim.reason(400'000), AbrReason::DownShed);
  EXPECT_EQ(sim.state().starve, 1U);
}

TEST(AbrController, ShallowCongestionAtTheFloorStarvesOnTheEighthDownStep) {
  AbrSim sim;
  sim.warm_up(ABR_FLOOR);
  std::vector<AbrReason> reasons;
  while (sim.target->load() == ABR_FLOOR && reasons.size() < 100) reasons.push_back(sim.reason(250'000));
  std::vector<AbrReason> expected;
  for (int step = 0; step < 7; ++step) {
    expected.push_back(AbrReason::DownBuf);
    for (int i = 0; i < 4; ++i) expected.push_back(AbrReason::Cooldown);
  }
  expected.push_back(AbrReason::Starve);
  EXPECT_EQ(reasons, expected);

  // A calm decision in between starts the count again.
  AbrSim again;
  again.warm_up(ABR_FLOOR);
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(again.reason(250'000), AbrReason::DownBuf);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again.reason(250'000), AbrReason::Cooldown);
  }
  EXPECT_EQ(again.state().starve, 3U);
  EXPECT_EQ(again.reason(0), AbrReason::Drain);  // the smoothed buffer is still full
  EXPECT_EQ(again.state().starve, 0U);
}

TEST(AbrController, ClimbsToTheMaximumThenConverges) {
  AbrSim sim;
  std::vector<std::uint32_t> targets;
  for (int i = 0; i < 16; ++i) {
    (void)sim.tick(ABR_TICK, 0);
    targets.push_back(sim.target->load());
  }
  const std::vector<std::uint32_t> expected = {
      2'500'000, 2'500'000, 2'500'000, 3'250'000, 4'000'000,  4'750'000,  5'500'000,  6'250'000,
      7'000'000, 7'750'000, 8'500'000, 9'250'000, 10'000'000, 10'750'000, 10'750'000, 10'750'000};
  EXPECT_EQ(targets, expected);
  EXPECT_EQ(
      sim.line(ABR_TICK, 0),
      "abr converged   buf=      0 ewma=      0 shed/s= 0.0 streak=0 cd=0 bad=12000 10750 -> 10750 kbps");
}

TEST(AbrController, StaysBelowTheLastCongestionAndRecoversEveryHundredTwentyCalmTicks) {
  AbrSim sim;
  sim.warm_up(4'000'000);
  EXPECT_EQ(sim.reason(250'000), AbrReason::DownBuf);  // bad = 4,000,000, target 3,000,000
  std::uint32_t highest = 0;
  while (sim.state().calm < 119) {
    (void)sim.tick(ABR_TICK, 0);
    highest = std::max(highest, sim.target->load());
  }
  EXPECT_EQ(highest, 3'750'000U);  // 15/16 of bad
  EXPECT_EQ(sim.state().bad, 4'000'000U);
  AbrTickResult r = sim.tick(ABR_TICK, 0);
  EXPECT_EQ(sim.state().calm, 120U);
  EXPECT_EQ(r.decision.bad, 4'500'000U);
  EXPECT_EQ(r.decision.reason, AbrReason::Converged);  // 4,500,000 > 4,218,750
  while (sim.state().calm < 240) (void)sim.tick(ABR_TICK, 0);
  EXPECT_EQ(sim.state().bad, 5'062'500U);
  EXPECT_EQ(sim.target->load(), 3'750'000U);
  // The 240th tick was the first calm one under the new limit.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(sim.reason(0), AbrReason::Calm);
  EXPECT_EQ(sim.reason(0), AbrReason::Up);
  EXPECT_EQ(sim.target->load(), 4'500'000U);
}

TEST(AbrController, LongGapRestartsTheSmoothing) {
  struct GapCase {
    Clock::duration gap;
    const char* line;
  };
  const GapCase cases[] = {
      {700ms,
       "abr calm        buf=  50000 ewma=  50000 shed/s= 0.0 streak=2 cd=0 bad=12000  2500 ->  2500 kbps"},
      {600ms,
       "abr calm        buf=  50000 ewma=  56000 shed/s= 0.0 streak=2 cd=0 bad=12000  2500 ->  2500 kbps"},
  };
  for (const GapCase& c : cases) {
    AbrSim sim;
    EXPECT_EQ(sim.reason(100'000), AbrReason::Drain);  // ewma 100,000
    EXPECT_EQ(sim.reason(0), AbrReason::Calm);  // ewma 60,000
    EXPECT_EQ(sim.line(c.gap, 50'000), c.line);
  }
}

TEST(AbrController, RateIsMeasuredOverTheRealTickLength) {
  AbrSim sim;
  sim.warm_up(2'500'000);
  // 4 frames over 700 ms is 5.7/s: no shed congestion; over 250 ms it would be 16/s.
  AbrTickResult r = sim.tick(700ms, 0, 4);
  EXPECT_NEAR(r.decision.rate, 4 / 0.7, 1e-9);
  EXPECT_NE(abr_status_line(r.decision).find(" shed/s= 5.7 "), std::string::npos);
  EXPECT_EQ(r.decision.reason, AbrReason::Up);
}

TEST(AbrController, TicksCloserThanAnEighthOfASecondAreSkipped) {
  AbrSim sim;
  sim.warm_up(2'500'000);
  sim.shed->store(50);
  EXPECT_EQ(sim.tick(124ms, 500'000, 0).kind, Kind::Skipped);
  EXPECT_EQ(sim.shed->load(), 0U);
  EXPECT_EQ(sim.target->load(), 2'500'000U);
  // Spacing counts from the skipped tick; exactly 125 ms is processed.
  AbrTickResult r = sim.tick(125ms, 0, 1);
  ASSERT_EQ(r.kind, Kind::Decided);
  EXPECT_DOUBLE_EQ(r.decision.rate, 8.0);
  EXPECT_EQ(r.decision.reason, AbrReason::DownShed);
}

TEST(AbrController, AGoneChannelEndsItWithoutTouchingTheSharedValues) {
  AbrSim sim;
  sim.warm_up(5'000'000);
  sim.channel.is_gone.store(true);
  sim.shed->store(3);
  EXPECT_EQ(sim.tick(ABR_TICK, 1'000'000).kind, Kind::Ended);
  EXPECT_EQ(sim.tick(10ms, 1'000'000).kind, Kind::Ended);
  EXPECT_EQ(sim.target->load(), 5'000'000U);
  EXPECT_EQ(sim.shed->load(), 3U);  // left for the other viewers' controllers
}

TEST(AbrDeadline, SkipsMissedTicksOnTheOriginalSchedule) {
  struct Case {
    Clock::duration deadline, now, next;
  };
  const Case cases[] = {
      {0ms, 0ms, 250ms},  // the tick delivered at once
      {250ms, 251ms, 500ms},  // on time
      {250ms, 610ms, 750ms},  // 500 was missed: skipped, not made up
      {250ms, 750ms, 1000ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_abr_deadline(Clock::time_point(c.deadline), Clock::time_point(c.now), ABR_TICK),
              Clock::time_point(c.next));
  }
}

// The task itself on a real timer: it ticks, and once the connection is
// gone it stops writing and lets go of the channel.
TEST(AbrControllerTask, EndsWhenTheConnectionIsGone) {
  boost::asio::io_context io;
  auto channel = std::make_shared<test::FakeDataChannel>();
  channel->buffered.store(400'000);
  auto target = std::make_shared<std::atomic<std::uint32_t>>(9'000'000);
  auto shed = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::mutex mutex;
  std::vector<std::string> lines;
  start_abr_controller(io.get_executor(), channel, target, shed,
                       AbrLoopOptions{130ms,
                                      [&](std::string_view l) {
                                        std::lock_guard lock(mutex);
                                        lines.emplace_back(l);
                                      },
                                      ConnectionEnd{}});
  std::thread runner([&] { io.run(); });
  auto line_count = [&] {
    std::lock_guard lock(mutex);
    return lines.size();
  };
  test::eventually([&] { return line_count() >= 2; });
  ASSERT_GE(line_count(), 2U);
  EXPECT_LT(target->load(), 9'000'000U);

  channel->is_gone.store(true);
  test::eventually([&] { return channel.use_count() == 1; });
  EXPECT_EQ(channel.use_count(), 1);  // the task ended and released it
  const std::size_t printed = line_count();
  target->store(9'000'000);
  runner.join();  // nothing else keeps the runtime busy
  EXPECT_EQ(target->load(), 9'000'000U);
  EXPECT_EQ(line_count(), printed);
}

}  // namespace
}  // namespace corvel

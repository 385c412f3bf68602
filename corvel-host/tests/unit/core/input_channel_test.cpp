// The input channel's bound: a full channel drops and counts, reports at
// most once a second, and still takes the release that must not be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/input_channel.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = InputDrops::Clock;

std::vector<InputEvent> drain(InputReceiver& rx) {
  std::vector<InputEvent> events;
  while (auto e = rx.try_receive()) events.push_back(std::move(*e));
  return events;
}

TEST(InputDrops, ReportsTheFirstDropThenAtMostOnceASecond) {
  struct Step {
    Clock::duration at;
    std::optional<std::string> line;
  };
  const std::vector<Step> steps = {
      {0ms, input_dropped_line(1)},    {1ms, std::nullopt},    {999ms, std::nullopt},
      {1000ms, input_dropped_line(4)}, {1500ms, std::nullopt}, {1999ms, std::nullopt},
      {5000ms, input_dropped_line(7)}, {5001ms, std::nullopt},
  };
  InputDrops drops;
  const Clock::time_point start{};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at.count());
    EXPECT_EQ(drops.count(start + s.at), s.line);
  }
  EXPECT_EQ(drops.total(), steps.size());
  EXPECT_EQ(input_dropped_line(7), "input channel full: 7 input events dropped so far");
}

TEST(InputChannel, FullChannelDropsTheExcessAndKeepsTheOrder) {
  auto [tx, rx] = make_input_channel();
  for (int i = 0; i < static_cast<int>(INPUT_CHANNEL_CAPACITY) + 100; ++i) tx.send(MoveRel{i, 0});
  EXPECT_EQ(rx.dropped(), 100U);
  const std::vector<InputEvent> kept = drain(rx);
  ASSERT_EQ(kept.size(), INPUT_CHANNEL_CAPACITY);
  for (std::size_t i = 0; i < kept.size(); ++i)
    ASSERT_EQ(kept[i], InputEvent(MoveRel{static_cast<int>(i), 0}));

  // Room again once the receiver has taken events.
  tx.send(ClickLeft{});
  EXPECT_EQ(drain(rx), std::vector<InputEvent>{ClickLeft{}});
  EXPECT_EQ(rx.dropped(), 100U);
}

TEST(InputChannel, ReleaseArrivesThroughAFullChannel) {
  auto [tx, rx] = make_input_channel(3);
  for (int i = 0; i < 5; ++i) tx.send(LeftDown{});
  tx.send_always(LeftUp{});
  tx.send(ClickLeft{});
  EXPECT_EQ(rx.dropped(), 3U);
  EXPECT_EQ(drain(rx), (std::vector<InputEvent>{LeftDown{}, LeftDown{}, LeftDown{}, LeftUp{}}));

  rx.close();  // the injector has ended: nothing piles up, not even a release
  tx.send_always(LeftUp{});
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(InputChannel, DropsAreReportedOnStandardErrorAtMostOnceASecond) {
  Clock::time_point now{};
  auto [tx, rx] = make_input_channel(1, [&] { return now; });
  tx.send(ClickLeft{});
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) tx.send(ClickRight{});
  now += 999ms;
  tx.send(ClickRight{});
  now += 1ms;
  tx.send(ClickRight{});
  tx.send(ClickRight{});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, input_dropped_line(1) + "\n" + input_dropped_line(52) + "\n");
  EXPECT_EQ(rx.dropped(), 53U);
}

// Producers on several threads against a receiver that takes nothing, then
// against one that takes everything: each event is kept or counted, never both.
TEST(InputChannel, ConcurrentSendersAreKeptOrCounted) {
  constexpr int SENDERS = 4;
  constexpr int EACH = 5000;
  for (const bool receiving : {false, true}) {
    SCOPED_TRACE(receiving);
    auto [tx, rx] = make_input_channel();
    std::uint64_t received = 0;
    std::thread receiver;
    if (receiving) {
      receiver = std::thread([&rx = rx, &received] {
        while (rx.next()) ++received;
      });
    }
    {
      std::vector<std::thread> senders;
      for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([end = tx] {
          for (int i = 0; i < EACH; ++i) end.send(MoveRel{1, 1});
          end.send_always(LeftUp{});
        });
      }
      for (std::thread& t : senders) t.join();
    }
    { InputSender last = std::move(tx); }  // every sending end gone: the receiver ends
    if (receiving) {
      receiver.join();
    } else {
      const std::vector<InputEvent> kept = drain(rx);
      received = kept.size();
      EXPECT_EQ(std::count(kept.begin(), kept.end(), InputEvent(LeftUp{})), SENDERS);
      EXPECT_GE(received, INPUT_CHANNEL_CAPACITY);
      EXPECT_LE(received, INPUT_CHANNEL_CAPACITY + SENDERS);
    }
    EXPECT_EQ(received + rx.dropped(), std::uint64_t{SENDERS} * (EACH + 1));
  }
}

}  // namespace
}  // namespace corvel

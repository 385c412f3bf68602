#include "handover/queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

std::vector<int> drain(Queue<int>& queue) {
  std::vector<int> items;
  while (std::optional<int> item = queue.try_pop()) items.push_back(*item);
  return items;
}

TEST(Queue, FullQueueFollowsItsPolicy) {
  struct Case {
    const char* name;
    WhenFull when_full;
    std::vector<PushResult> results;  // of pushing 1..5 into room for 3
    std::vector<int> kept;
  };
  constexpr auto Q = PushResult::Queued;
  constexpr auto F = PushResult::Full;
  const std::vector<Case> cases = {
      {"drop oldest", WhenFull::DropOldest, {Q, Q, Q, Q, Q}, {3, 4, 5}},
      {"refuse", WhenFull::Refuse, {Q, Q, Q, F, F}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue<int> queue(3, c.when_full);
    std::vector<PushResult> results;
    for (int i = 1; i <= 5; ++i) results.push_back(queue.push(i));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(queue.size(), 3U);
    EXPECT_EQ(drain(queue), c.kept);

    // Room again once items are taken.
    EXPECT_EQ(queue.push(6), PushResult::Queued);
    EXPECT_EQ(drain(queue), std::vector<int>{6});
  }
}

TEST(Queue, PushPastLimitIsKeptInOrderBehindAFullQueue) {
  Queue<int> queue(2, WhenFull::Refuse);
  queue.push(1);
  queue.push(2);
  EXPECT_EQ(queue.push(3), PushResult::Full);
  EXPECT_EQ(queue.push_past_limit(4), PushResult::Queued);
  EXPECT_EQ(queue.size(), 3U);
  EXPECT_EQ(queue.push(5), PushResult::Full) << "still over the limit";
  EXPECT_EQ(drain(queue), (std::vector<int>{1, 2, 4}));
}

TEST(Queue, StopRefusesPushesAndDrainsOrDiscardsWhatIsLeft) {
  struct Case {
    const char* name;
    bool discard;
    std::vector<int> handed_out;
  };
  const std::vector<Case> cases = {
      {"stop", false, {1, 2}},
      {"stop discarding", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue<int> queue(4, WhenFull::DropOldest);
    queue.push(1);
    queue.push(2);
    EXPECT_FALSE(queue.stopped());
    c.discard ? queue.stop_discarding() : queue.stop();
    EXPECT_TRUE(queue.stopped());
    EXPECT_EQ(queue.push(3), PushResult::Stopped);
    EXPECT_EQ(queue.push_past_limit(4), PushResult::Stopped);

    std::vector<int> got;
    while (std::optional<int> item = queue.wait_pop()) got.push_back(*item);  // never blocks once stopped
    EXPECT_EQ(got, c.handed_out);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
  }
}

// Waiters blocked on an empty queue all wake and get nothing, whichever way
// the wait is ended.
TEST(Queue, EndingAWaitWakesEveryBlockedWaiter) {
  enum class End { Stop, StopDiscarding, StopToken };
  for (const End end : {End::Stop, End::StopDiscarding, End::StopToken}) {
    SCOPED_TRACE(static_cast<int>(end));
    Queue<int> queue(4, WhenFull::Refuse);
    std::stop_source source;
    constexpr int WAITERS = 3;
    std::vector<std::optional<int>> got(WAITERS, 0);
    {
      std::vector<std::jthread> waiters;
      for (int i = 0; i < WAITERS; ++i) {
        waiters.emplace_back([&, i] { got[i] = queue.wait_pop(source.get_token()); });
      }
      std::this_thread::sleep_for(20ms);  // let them block first
      if (end == End::Stop) queue.stop();
      if (end == End::StopDiscarding) queue.stop_discarding();
      if (end == End::StopToken) source.request_stop();
    }
    for (const std::optional<int>& item : got) EXPECT_EQ(item, std::nullopt);
    // A stop token ends only its own waits: the queue goes on.
    EXPECT_EQ(queue.stopped(), end != End::StopToken);
    EXPECT_EQ(queue.push(7) == PushResult::Queued, end == End::StopToken);
  }
}

TEST(Queue, WaitPopReturnsAnItemPushedLater) {
  Queue<int> queue(4, WhenFull::Refuse);
  std::optional<int> got;
  std::jthread waiter([&] { got = queue.wait_pop(); });
  std::this_thread::sleep_for(10ms);
  queue.push(42);
  waiter.join();
  EXPECT_EQ(got, 42);
}

// Several producers into a small refusing queue, one consumer: every item
// is either received once or refused, and each producer's items keep their
// order.
TEST(Queue, SeveralProducersEachItemReceivedOnceOrRefused) {
  constexpr int PRODUCERS = 4;
  constexpr int EACH = 5000;
  Queue<int> queue(16, WhenFull::Refuse);
  std::vector<int> refused(PRODUCERS, 0);
  std::vector<int> received(PRODUCERS, 0);
  std::vector<int> last(PRODUCERS, -1);
  bool in_order = true;
  std::jthread consumer([&] {
    while (std::optional<int> item = queue.wait_pop()) {
      const int producer = *item / EACH;
      const int index = *item % EACH;
      in_order = in_order && index > last[producer];
      last[producer] = index;
      ++received[producer];
    }
  });
  {
    std::vector<std::jthread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < EACH; ++i) refused[p] += queue.push(p * EACH + i) == PushResult::Full;
      });
    }
  }
  queue.stop();  // the consumer drains what is left, then ends
  consumer.join();
  EXPECT_TRUE(in_order);
  for (int p = 0; p < PRODUCERS; ++p) EXPECT_EQ(received[p] + refused[p], EACH) << p;
}

}  // namespace
}  // namespace corvel

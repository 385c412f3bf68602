#include "handover/latest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

TEST(Latest, EachPublishCountsOneGeneration) {
  Latest<std::string> latest("start");
  EXPECT_EQ(latest.generation(), 0U);
  EXPECT_EQ(latest.copy().value, "start");
  EXPECT_EQ(latest.publish("a"), 1U);
  EXPECT_EQ(latest.publish_with([](std::string& held) { held += "b"; }), 2U);
  const Versioned<std::string> now = latest.copy();
  EXPECT_EQ(now.value, "ab");
  EXPECT_EQ(now.generation, 2U);
  EXPECT_EQ(latest.generation(), 2U);
}

// A copy leaves the value for the next reader; a take leaves an empty one.
// Neither is a publish.
TEST(Latest, CopyKeepsTheValueTakeMovesItOut) {
  struct Case {
    const char* name;
    bool take;
    std::vector<int> left;
  };
  const std::vector<Case> cases = {
      {"copy", false, {1, 2, 3}},
      {"take", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Latest<std::vector<int>> latest;
    latest.publish({1, 2, 3});
    const std::optional<Versioned<std::vector<int>>> got =
        c.take ? latest.wait_take_after(0) : latest.wait_copy_after(0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(got->generation, 1U);
    EXPECT_EQ(latest.copy().value, c.left);
    EXPECT_EQ(latest.generation(), 1U);
  }
}

// A wait returns at once when the generation differs from the one the
// reader names, and blocks while it is the same until the next publish.
TEST(Latest, WaitReturnsTheValuePublishedAfterTheSeenGeneration) {
  Latest<int> latest;
  latest.publish(10);
  latest.publish(20);
  for (const std::uint64_t seen : {0U, 1U}) {
    const auto got = latest.wait_copy_after(seen);
    ASSERT_TRUE(got) << seen;
    EXPECT_EQ(got->value, 20) << seen;
    EXPECT_EQ(got->generation, 2U) << seen;
  }

  std::optional<Versioned<int>> got;
  std::jthread reader([&] { got = latest.wait_copy_after(2); });
  std::this_thread::sleep_for(10ms);
  latest.publish(30);
  reader.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value, 30);
  EXPECT_EQ(got->generation, 3U);
}

TEST(Latest, ReadLooksAtTheValueInsideTheWait) {
  Latest<std::vector<int>> latest;
  latest.publish({4, 5, 6});
  std::size_t size = 0;
  std::uint64_t generation = 0;
  EXPECT_TRUE(latest.wait_read_after(0, {}, [&](const std::vector<int>& value, std::uint64_t g) {
    size = value.size();
    generation = g;
  }));
  EXPECT_EQ(size, 3U);
  EXPECT_EQ(generation, 1U);
}

// Readers blocked on an unchanged value all wake with nothing, whether the
// slot is stopped or their own stop token ends the wait.
TEST(Latest, StopAndStopTokenEndBlockedWaits) {
  for (const bool by_token : {false, true}) {
    SCOPED_TRACE(by_token ? "stop token" : "stop");
    Latest<int> latest;
    std::stop_source source;
    constexpr int READERS = 3;
    std::vector<char> ended_empty(READERS, 0);  // not vector<bool>: each reader writes its own byte
    {
      std::vector<std::jthread> readers;
      for (int i = 0; i < READERS; ++i) {
        readers.emplace_back([&, i] {
          const bool read =
              i % 2 == 0 ? latest.wait_copy_after(0, source.get_token()).has_value()
                         : latest.wait_read_after(0, source.get_token(), [](const int&, std::uint64_t) {});
          ended_empty[i] = !read;
        });
      }
      std::this_thread::sleep_for(20ms);  // let them block first
      if (by_token) {
        source.request_stop();
      } else {
        latest.stop();
      }
    }
    for (int i = 0; i < READERS; ++i) EXPECT_TRUE(ended_empty[i]) << i;
  }
}

// After a stop a wait no longer blocks, yet a value newer than the seen one
// is still handed out, and publishing goes on.
TEST(Latest, AfterStopWaitsReturnAtOnce) {
  Latest<int> latest;
  latest.publish(1);
  latest.stop();
  EXPECT_FALSE(latest.wait_copy_after(1));
  EXPECT_FALSE(latest.wait_take_after(1));
  EXPECT_EQ(latest.publish(2), 2U);
  const auto got = latest.wait_copy_after(1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value, 2);
}

// Several writers against a reader that follows the generations: the count
// of publishes is exact, and the reader never sees a generation twice or
// going back, nor a value torn from two publishes.
TEST(Latest, SeveralWritersOneFollowingReader) {
  constexpr int WRITERS = 4;
  constexpr int EACH = 2000;
  struct Pair {
    int a = 0;
    int b = 0;
  };
  Latest<Pair> latest;
  bool increasing = true;
  bool whole = true;
  std::jthread reader([&] {
    std::uint64_t seen = 0;
    while (const auto got = latest.wait_copy_after(seen)) {
      increasing = increasing && got->generation > seen;
      whole = whole && got->value.a == got->value.b;
      seen = got->generation;
    }
  });
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < WRITERS; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < EACH; ++i) {
          latest.publish_with([&](Pair& p) {
            p.a = w * EACH + i;
            p.b = p.a;
          });
        }
      });
    }
  }
  latest.stop();
  reader.join();
  EXPECT_EQ(latest.generation(), std::uint64_t{WRITERS} * EACH);
  EXPECT_TRUE(increasing);
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace corvel

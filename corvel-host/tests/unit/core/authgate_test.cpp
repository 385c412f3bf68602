#include "core/authgate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  AuthGate::Clock::time_point now = AuthGate::Clock::time_point(1000s);
  AuthGate::Now source() {
    return [this] { return now; };
  }
};

TEST(AuthGate, FreshGateIsOpen) {
  FakeClock clock;
  AuthGate gate(clock.source());
  EXPECT_FALSE(gate.is_locked());
}

TEST(AuthGate, LockoutsDoubleUpToFiveMinutes) {
  FakeClock clock;
  AuthGate gate(clock.source());
  for (long expected : {30L, 60L, 120L, 240L, 300L, 300L}) {
    gate.record_failure();
    clock.now += std::chrono::seconds(expected) - 1ms;
    EXPECT_TRUE(gate.is_locked()) << expected;
    clock.now += 1ms;  // equal to the end counts as unlocked
    EXPECT_FALSE(gate.is_locked()) << expected;
  }
  EXPECT_EQ(gate.backoff_secs(), 300U);
}

TEST(AuthGate, ResetUnlocksAndRestartsAtThirtySeconds) {
  FakeClock clock;
  AuthGate gate(clock.source());
  for (int i = 0; i < 5; ++i) gate.record_failure();
  EXPECT_TRUE(gate.is_locked());
  gate.reset();
  EXPECT_FALSE(gate.is_locked());
  gate.record_failure();
  clock.now += 29s;
  EXPECT_TRUE(gate.is_locked());
  clock.now += 1s;
  EXPECT_FALSE(gate.is_locked());
}

TEST(AuthGate, EveryFifthWrongAnswerSinceResetOrFailureLocks) {
  FakeClock clock;
  AuthGate gate(clock.source());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(gate.count_wrong_answer());
  gate.reset();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(gate.count_wrong_answer());
  EXPECT_TRUE(gate.count_wrong_answer());
  EXPECT_TRUE(gate.is_locked());
  EXPECT_EQ(gate.backoff_secs(), 60U);
  clock.now += 30s;
  EXPECT_FALSE(gate.is_locked());
  // A failure recorded otherwise starts the count again too.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(gate.count_wrong_answer());
  gate.record_failure();
  clock.now += 60s;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(gate.count_wrong_answer());
  EXPECT_FALSE(gate.is_locked());
}

TEST(AuthGate, ConcurrentWrongAnswersRecordOneFailurePerFive) {
  FakeClock clock;
  AuthGate gate(clock.source());
  constexpr int THREADS = 8;
  constexpr int EACH = 500;
  std::atomic<int> recorded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < EACH; ++i) recorded += gate.count_wrong_answer() ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(recorded.load(), THREADS * EACH / static_cast<int>(MAX_WRONG_ANSWERS));
}

}  // namespace
}  // namespace corvel

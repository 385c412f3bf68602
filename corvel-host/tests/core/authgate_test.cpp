#include "core/authgate.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvel

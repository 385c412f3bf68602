// The hash and time of the host's own last clipboard write.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "handover/latest.h"

namespace corvel {

class ClipEchoState {
 public:
  using Clock = std::chrono::steady_clock;

  // Hash 0 and a time an hour before now (now itself when the clock
  // cannot go back that far), so nothing is taken for an echo at first.
  explicit ClipEchoState(Clock::time_point now = Clock::now()) : time_(hour_before(now)) {}

  std::uint32_t hash() const { return hash_.load(); }
  void set_hash(std::uint32_t h) { hash_.store(h); }

  Clock::time_point time() { return time_.copy().value; }
  void set_time(Clock::time_point t) { (void)time_.publish(t); }

 private:
  static Clock::time_point hour_before(Clock::time_point now) {
    constexpr auto hour = std::chrono::seconds(3600);
    if (now.time_since_epoch() < hour) return now;
    return now - hour;
  }

  std::atomic<std::uint32_t> hash_{0};
  Latest<Clock::time_point> time_;  // under its own lock
};

}  // namespace corvel

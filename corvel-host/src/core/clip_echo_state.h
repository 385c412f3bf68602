// The hash and time of the host's own last clipboard write.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace corvel {

class ClipEchoState {
 public:
  using Clock = std::chrono::steady_clock;

  // Hash 0 and a time an hour before now (now itself when the clock
  // cannot go back that far), so nothing is taken for an echo at first.
  explicit ClipEchoState(Clock::time_point now = Clock::now()) : time_(hour_before(now)) {}

  std::uint32_t hash() const { return hash_.load(); }
  void set_hash(std::uint32_t h) { hash_.store(h); }

  Clock::time_point time() {
    std::lock_guard lock(mutex_);
    return time_;
  }
  void set_time(Clock::time_point t) {
    std::lock_guard lock(mutex_);
    time_ = t;
  }

 private:
  static Clock::time_point hour_before(Clock::time_point now) {
    constexpr auto hour = std::chrono::seconds(3600);
    if (now.time_since_epoch() < hour) return now;
    return now - hour;
  }

  std::atomic<std::uint32_t> hash_{0};
  std::mutex mutex_;
  Clock::time_point time_;
};

}  // namespace corvel

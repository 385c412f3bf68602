// The process-wide lockout after repeated failed viewer logins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace corvel {

class AuthGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit AuthGate(Now now = [] { return Clock::now(); }) : now_(std::move(now)) {}

  bool is_locked();
  void record_failure();
  void reset();
  std::uint64_t backoff_secs();

 private:
  std::mutex mutex_;
  Now now_;
  std::optional<Clock::time_point> locked_until_;
  std::uint64_t backoff_secs_ = 30;
};

// The one gate of the process.
AuthGate& auth_gate();
bool auth_is_locked();
void auth_record_failure();
void auth_reset();

}  // namespace corvel

// The process-wide lockout after repeated failed viewer logins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace corvel {

// Wrong answers, over all connections, that record a failure.
inline constexpr std::uint32_t MAX_WRONG_ANSWERS = 5;

class AuthGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit AuthGate(Now now = [] { return Clock::now(); }) : now_(std::move(now)) {}

  bool is_locked();
  void record_failure();
  // Counts one wrong answer; true when it was the MAX_WRONG_ANSWERS-th since
  // the last reset or recorded failure, and a failure is recorded with it.
  bool count_wrong_answer();
  void reset();
  std::uint64_t backoff_secs();

 private:
  std::mutex mutex_;
  Now now_;
  std::optional<Clock::time_point> locked_until_;
  std::uint64_t backoff_secs_ = 30;
  std::uint32_t wrong_answers_ = 0;

  void lock_out();  // with mutex_ held
};

// The one gate of the process.
AuthGate& auth_gate();
bool auth_is_locked();
void auth_record_failure();
bool auth_count_wrong_answer();
void auth_reset();

}  // namespace corvel

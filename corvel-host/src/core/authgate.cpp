#include "core/authgate.h"

#include <algorithm>

namespace corvel {
namespace {

constexpr std::uint64_t START_BACKOFF_SECS = 30;
constexpr std::uint64_t MAX_BACKOFF_SECS = 300;

}  // namespace

bool AuthGate::is_locked() {
  std::lock_guard lock(mutex_);
  return locked_until_.has_value() && now_() < *locked_until_;
}

void AuthGate::lock_out() {
  locked_until_ = now_() + std::chrono::seconds(std::min(backoff_secs_, MAX_BACKOFF_SECS));
  backoff_secs_ = std::min(2 * backoff_secs_, MAX_BACKOFF_SECS);
  wrong_answers_ = 0;
}

void AuthGate::record_failure() {
  std::lock_guard lock(mutex_);
  lock_out();
}

bool AuthGate::count_wrong_answer() {
  std::lock_guard lock(mutex_);
  if (++wrong_answers_ < MAX_WRONG_ANSWERS) return false;
  lock_out();
  return true;
}

void AuthGate::reset() {
  std::lock_guard lock(mutex_);
  locked_until_.reset();
  backoff_secs_ = START_BACKOFF_SECS;
  wrong_answers_ = 0;
}

std::uint64_t AuthGate::backoff_secs() {
  std::lock_guard lock(mutex_);
  return backoff_secs_;
}

AuthGate& auth_gate() {
  static AuthGate gate;
  return gate;
}

bool auth_is_locked() { return auth_gate().is_locked(); }
void auth_record_failure() { auth_gate().record_failure(); }
bool auth_count_wrong_answer() { return auth_gate().count_wrong_answer(); }
void auth_reset() { auth_gate().reset(); }

}  // namespace corvel

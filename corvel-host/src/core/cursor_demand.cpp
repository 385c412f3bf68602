#include "core/cursor_demand.h"

#include <utility>

namespace corvel {

CursorDemand::CursorDemand(Now now) : now_(std::move(now)) {}

std::optional<std::uint64_t> CursorDemand::note_use() {
  last_use_ = now_();
  if (!stale_) return std::nullopt;
  changed_.notify_all();
  return samples_;
}

bool CursorDemand::used_recently() const { return last_use_ && now_() - *last_use_ < REST_AFTER; }

void CursorDemand::await_fresh() {
  std::unique_lock lock(mutex_);
  const std::optional<std::uint64_t> after = note_use();
  if (!after) return;
  changed_.wait_for(lock, FRESH_WAIT, [&] { return samples_ > *after; });
}

bool CursorDemand::poll_fresh(std::optional<Pending>& pending) {
  std::unique_lock lock(mutex_);
  const std::optional<std::uint64_t> after = note_use();
  if (after && !pending) pending = Pending{*after, now_()};
  if (pending && samples_ <= pending->after && now_() - pending->since < FRESH_WAIT) return false;
  pending.reset();
  return true;
}

void CursorDemand::sampled() {
  std::lock_guard lock(mutex_);
  ++samples_;
  stale_ = false;
  changed_.notify_all();
}

void CursorDemand::rest_while_unused() {
  std::unique_lock lock(mutex_);
  if (used_recently()) return;
  stale_ = true;
  changed_.wait(lock, [&] { return used_recently(); });
}

bool CursorDemand::resting() {
  std::lock_guard lock(mutex_);
  return stale_;
}

}  // namespace corvel

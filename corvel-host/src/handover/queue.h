// A bounded first-in first-out hand-over between threads. The lock never
// leaves the class: every operation is one short step under it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace corvel {

// What a push into a full queue does.
enum class WhenFull {
  DropOldest,  // the oldest items make room; the push succeeds
  Refuse,  // the push fails with PushResult::Full
};

enum class PushResult {
  Queued,
  Full,  // refused: the queue holds its limit
  Stopped,  // refused: the queue is stopped
};

// Stop semantics: after `stop()` every push fails with Stopped, every waiter
// wakes, and pops still hand out what is left, then report none; with
// `stop_discarding()` nothing is left to hand out.
template <class T>
class Queue {
 public:
  static constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

  Queue(std::size_t limit, WhenFull when_full) : limit_(limit), when_full_(when_full) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  PushResult push(T item) { return push_item(std::move(item), true); }

  // Queued even when the queue holds its limit: for an item whose loss
  // would do harm. Fails only once stopped.
  PushResult push_past_limit(T item) { return push_item(std::move(item), false); }

  // The oldest item; none while the queue is empty.
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    return pop_front();
  }

  // The oldest item, waiting while the queue is empty; none once `stop` is
  // requested or the queue is stopped, and nothing is left.
  std::optional<T> wait_pop(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    pushed_.wait(lock, stop, [this] { return !items_.empty() || stopped_; });
    return pop_front();
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  void stop() { end(false); }
  void stop_discarding() { end(true); }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  PushResult push_item(T item, bool bounded) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return PushResult::Stopped;
      if (bounded && items_.size() >= limit_) {
        if (when_full_ == WhenFull::Refuse) return PushResult::Full;
        while (items_.size() >= limit_ && !items_.empty()) items_.pop_front();
      }
      items_.push_back(std::move(item));
    }
    pushed_.notify_one();
    return PushResult::Queued;
  }

  // Called with the lock held.
  std::optional<T> pop_front() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  void end(bool discard) {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      if (discard) items_.clear();
    }
    pushed_.notify_all();
  }

  const std::size_t limit_;
  const WhenFull when_full_;
  std::mutex mutex_;
  std::condition_variable_any pushed_;
  std::deque<T> items_;
  bool stopped_ = false;
};

}  // namespace corvel

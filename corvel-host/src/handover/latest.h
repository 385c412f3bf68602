// The latest value a writer published, with a generation that counts the
// publishes, for readers that want only the newest. The lock never leaves
// the class: a reader gets a copy, or looks at the value inside one call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace corvel {

template <class T>
struct Versioned {
  T value{};
  std::uint64_t generation = 0;
};

// Generation 0 is the initial value; each publish adds one. After `stop()`
// a wait no longer blocks: it still gets a value published after the one
// it names, and none otherwise. Publishing and copying go on as before.
template <class T>
class Latest {
 public:
  Latest() = default;
  explicit Latest(T initial) : value_(std::move(initial)) {}
  Latest(const Latest&) = delete;
  Latest& operator=(const Latest&) = delete;

  // Replaces the value; its generation.
  std::uint64_t publish(T value) {
    return publish_with([&](T& held) { held = std::move(value); });
  }

  // Publishes a change made in place by `change(T&)`, which must not block
  // or touch another hand-over object.
  template <class F>
  std::uint64_t publish_with(F&& change) {
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      std::forward<F>(change)(value_);
      generation = ++generation_;
    }
    changed_.notify_all();
    return generation;
  }

  std::uint64_t generation() {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  Versioned<T> copy() {
    std::lock_guard lock(mutex_);
    return Versioned<T>{value_, generation_};
  }

  // Waits until the generation is not `seen` (the last one the reader got),
  // then copies the value out; none when `stop` or `stop()` ends the wait.
  std::optional<Versioned<T>> wait_copy_after(std::uint64_t seen, std::stop_token stop = {}) {
    std::optional<Versioned<T>> got;
    wait_read_after(seen, std::move(stop), [&](const T& value, std::uint64_t generation) {
      got = Versioned<T>{value, generation};
    });
    return got;
  }

  // The same, moving the value out: the slot holds T{} until the next publish.
  std::optional<Versioned<T>> wait_take_after(std::uint64_t seen, std::stop_token stop = {}) {
    std::optional<Versioned<T>> got;
    std::unique_lock lock(mutex_);
    if (!wait_for_change(lock, seen, stop)) return got;
    got = Versioned<T>{std::exchange(value_, T{}), generation_};
    return got;
  }

  // The same wait, then `read(const T&, generation)` under the lock, for a
  // reader that copies only part of the value; false when the wait ended
  // without a new value. `read` must not block or touch another hand-over
  // object.
  template <class F>
  bool wait_read_after(std::uint64_t seen, std::stop_token stop, F&& read) {
    std::unique_lock lock(mutex_);
    if (!wait_for_change(lock, seen, stop)) return false;
    std::forward<F>(read)(std::as_const(value_), generation_);
    return true;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  bool wait_for_change(std::unique_lock<std::mutex>& lock, std::uint64_t seen, const std::stop_token& stop) {
    changed_.wait(lock, stop, [&] { return generation_ != seen || stopped_; });
    return generation_ != seen;
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  T value_{};
  std::uint64_t generation_ = 0;
  bool stopped_ = false;
};

}  // namespace corvel

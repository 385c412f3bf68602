// A value under its own mutex; the lock never escapes a `with` call.
#pragma once

#include <mutex>
#include <utility>

namespace corvel {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // `f(T&)` runs under the lock: it must not block on or touch another
  // hand-over object.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  T copy() {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void store(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace corvel

// The session's queue of outgoing WebSocket text messages: many producers,
// one consumer (the writer task). Queueing never waits; it fails once
// closed. Pings are answered by the WebSocket layer itself.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvel {

class SignalOutbox {
 public:
  // False when the queue is closed (the message is dropped).
  bool push_text(std::string text) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      messages_.push_back(std::move(text));
      wake = wake_;
    }
    if (wake) wake();
    return true;
  }

  // Consumer side.
  std::optional<std::string> pop() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    std::string m = std::move(messages_.front());
    messages_.pop_front();
    return m;
  }
  // Called (outside the lock) after every successful push.
  void set_wakeup(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    messages_.clear();
    wake_ = nullptr;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> messages_;
  std::function<void()> wake_;
  bool closed_ = false;
};

using SignalOutboxHandle = std::shared_ptr<SignalOutbox>;

}  // namespace corvel

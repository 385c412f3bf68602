// The session's queue of outgoing WebSocket messages: many producers, one
// consumer (the writer task). Queueing never waits; it fails once closed.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace corvel {

struct OutText {
  std::string text;
};
struct OutPong {
  std::string payload;
};
using OutMessage = std::variant<OutText, OutPong>;

class SignalOutbox {
 public:
  // False when the queue is closed (the message is dropped).
  bool push(OutMessage message) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      messages_.push_back(std::move(message));
      wake = wake_;
    }
    if (wake) wake();
    return true;
  }
  bool push_text(std::string text) { return push(OutText{std::move(text)}); }

  // Consumer side.
  std::optional<OutMessage> pop() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    OutMessage m = std::move(messages_.front());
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
  std::deque<OutMessage> messages_;
  std::function<void()> wake_;
  bool closed_ = false;
};

using SignalOutboxHandle = std::shared_ptr<SignalOutbox>;

}  // namespace corvel

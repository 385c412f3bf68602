// The session's queue of outgoing WebSocket text messages: many producers,
// one consumer (the writer task). Queueing never waits; it fails once
// closed. Pings are answered by the WebSocket layer itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "handover/locked.h"
#include "handover/queue.h"

namespace corvel {

class SignalOutbox {
 public:
  // False when the queue is closed (the message is dropped).
  bool push_text(std::string text) {
    if (messages_.push(std::move(text)) != PushResult::Queued) return false;
    if (std::function<void()> wake = wake_.copy()) wake();
    return true;
  }

  // Consumer side.
  std::optional<std::string> pop() { return messages_.try_pop(); }
  // Called (outside every lock) after every successful push.
  void set_wakeup(std::function<void()> wake) { wake_.store(std::move(wake)); }
  void close() {
    messages_.stop_discarding();
    wake_.store(nullptr);
  }
  bool closed() { return messages_.stopped(); }

 private:
  Queue<std::string> messages_{Queue<std::string>::UNBOUNDED, WhenFull::Refuse};
  Locked<std::function<void()>> wake_;
};

using SignalOutboxHandle = std::shared_ptr<SignalOutbox>;

}  // namespace corvel

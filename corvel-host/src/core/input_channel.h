// The unbounded multi-producer channel of InputEvent with one receiver.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/input_event.h"

namespace corvel {

class InputQueue {
 public:
  // Discarded once the receiver has closed: nobody would ever take it.
  void push(InputEvent event) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  // Blocks until an event arrives.
  InputEvent pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !events_.empty(); });
    InputEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  // Blocks until an event arrives; none once the queue is empty and every
  // sending end is gone.
  std::optional<InputEvent> pop_while_senders() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !events_.empty() || senders_ == 0; });
    if (events_.empty()) return std::nullopt;
    InputEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    events_.clear();
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    ready_.notify_all();
  }

  std::optional<InputEvent> try_pop() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    InputEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<InputEvent> events_;
  std::size_t senders_ = 0;
  bool closed_ = false;
};

// A sending end; copies are further sending ends. A send never waits.
class InputSender {
 public:
  explicit InputSender(std::shared_ptr<InputQueue> queue) : queue_(std::move(queue)) {
    queue_->add_sender();
  }
  InputSender(const InputSender& other) : queue_(other.queue_) {
    if (queue_) queue_->add_sender();
  }
  InputSender(InputSender&& other) noexcept : queue_(std::move(other.queue_)) {}
  InputSender& operator=(InputSender other) noexcept {
    std::swap(queue_, other.queue_);
    return *this;
  }
  ~InputSender() {
    if (queue_) queue_->remove_sender();
  }

  void send(InputEvent event) const { queue_->push(std::move(event)); }

 private:
  std::shared_ptr<InputQueue> queue_;
};

// The one receiving end.
class InputReceiver {
 public:
  explicit InputReceiver(std::shared_ptr<InputQueue> queue) : queue_(std::move(queue)) {}
  InputReceiver(InputReceiver&&) = default;
  InputReceiver& operator=(InputReceiver&&) = default;
  InputReceiver(const InputReceiver&) = delete;
  InputReceiver& operator=(const InputReceiver&) = delete;

  InputEvent receive() { return queue_->pop(); }
  // The next event; none once every sending end is gone and nothing is left.
  std::optional<InputEvent> next() { return queue_->pop_while_senders(); }
  // Gives up receiving: pending and later events are dropped.
  void close() { queue_->close(); }
  std::optional<InputEvent> try_receive() { return queue_->try_pop(); }

 private:
  std::shared_ptr<InputQueue> queue_;
};

inline std::pair<InputSender, InputReceiver> make_input_channel() {
  auto queue = std::make_shared<InputQueue>();
  return {InputSender(queue), InputReceiver(queue)};
}

}  // namespace corvel

// The bounded multi-producer channel of InputEvent with one receiver.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/input_drops.h"
#include "core/input_event.h"
#include "core/output.h"

namespace corvel {

// Senders that outrun input synthesis would otherwise grow the engine's
// memory without limit.
inline constexpr std::size_t INPUT_CHANNEL_CAPACITY = 4096;

class InputQueue {
 public:
  using Clock = InputDrops::Clock;
  using Now = std::function<Clock::time_point()>;

  explicit InputQueue(std::size_t capacity = INPUT_CHANNEL_CAPACITY, Now now = [] { return Clock::now(); })
      : capacity_(capacity), now_(std::move(now)) {}

  // Never waits: an event that finds the channel full is dropped and
  // counted. Discarded once the receiver has closed: nobody would take it.
  void push(InputEvent event) { push_event(std::move(event), false); }

  // Queued even beyond the bound: for an event whose loss would leave the
  // desktop in a bad state (a button held down).
  void push_always(InputEvent event) { push_event(std::move(event), true); }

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

  std::uint64_t dropped() {
    std::lock_guard lock(mutex_);
    return drops_.total();
  }

 private:
  void push_event(InputEvent event, bool always) {
    std::optional<std::string> report;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (!always && events_.size() >= capacity_) {
        report = drops_.count(now_());
      } else {
        events_.push_back(std::move(event));
      }
    }
    if (report) {
      print_error_line(*report);
      return;
    }
    ready_.notify_one();
  }

  const std::size_t capacity_;
  const Now now_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<InputEvent> events_;
  InputDrops drops_;
  std::size_t senders_ = 0;
  bool closed_ = false;
};

// A sending end; copies are further sending ends. A send never waits; into
// a full channel it drops the event.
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
  // Never dropped for a full channel.
  void send_always(InputEvent event) const { queue_->push_always(std::move(event)); }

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
  // How many events a full channel has dropped so far.
  std::uint64_t dropped() { return queue_->dropped(); }

 private:
  std::shared_ptr<InputQueue> queue_;
};

inline std::pair<InputSender, InputReceiver> make_input_channel(
    std::size_t capacity = INPUT_CHANNEL_CAPACITY, InputQueue::Now now = [] { return InputQueue::Clock::now(); }) {
  auto queue = std::make_shared<InputQueue>(capacity, std::move(now));
  return {InputSender(queue), InputReceiver(queue)};
}

}  // namespace corvel

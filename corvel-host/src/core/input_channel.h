// The bounded multi-producer channel of InputEvent with one receiver.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/input_drops.h"
#include "core/input_event.h"
#include "core/output.h"
#include "handover/locked.h"
#include "handover/queue.h"

namespace corvel {

// Senders that outrun input synthesis would otherwise grow the engine's
// memory without limit.
inline constexpr std::size_t INPUT_CHANNEL_CAPACITY = 4096;

class InputQueue {
 public:
  using Clock = InputDrops::Clock;
  using Now = std::function<Clock::time_point()>;

  explicit InputQueue(
      std::size_t capacity = INPUT_CHANNEL_CAPACITY, Now now = [] { return Clock::now(); })
      : events_(capacity, WhenFull::Refuse), now_(std::move(now)) {}

  // Never waits: an event that finds the channel full is dropped and
  // counted. Discarded once the receiver has closed: nobody would take it.
  void push(InputEvent event) {
    if (events_.push(std::move(event)) != PushResult::Full) return;
    // Counted after the queue's lock is released: no code holds two.
    if (std::optional<std::string> report = drops_.with([&](InputDrops& d) { return d.count(now_()); })) {
      print_error_line(*report);
    }
  }

  // Queued even beyond the bound: for an event whose loss would leave the
  // desktop in a bad state (a button held down).
  void push_always(InputEvent event) { (void)events_.push_past_limit(std::move(event)); }

  // Blocks until an event arrives; none once the queue is empty and every
  // sending end is gone.
  std::optional<InputEvent> pop_while_senders() { return events_.wait_pop(); }

  void close() { events_.stop_discarding(); }

  void add_sender() { senders_.fetch_add(1); }

  // The last sending end stops the queue: what is queued is still received.
  void remove_sender() {
    if (senders_.fetch_sub(1) == 1) events_.stop();
  }

  std::optional<InputEvent> try_pop() { return events_.try_pop(); }

  std::uint64_t dropped() {
    return drops_.with([](InputDrops& d) { return d.total(); });
  }

 private:
  Queue<InputEvent> events_;
  const Now now_;
  Locked<InputDrops> drops_;
  std::atomic<std::size_t> senders_{0};
};

// A sending end; copies are further sending ends. A send never waits; into
// a full channel it drops the event.
class InputSender {
 public:
  explicit InputSender(std::shared_ptr<InputQueue> queue) : queue_(std::move(queue)) { queue_->add_sender(); }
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
    std::size_t capacity = INPUT_CHANNEL_CAPACITY,
    InputQueue::Now now = [] { return InputQueue::Clock::now(); }) {
  auto queue = std::make_shared<InputQueue>(capacity, std::move(now));
  return {InputSender(queue), InputReceiver(queue)};
}

}  // namespace corvel

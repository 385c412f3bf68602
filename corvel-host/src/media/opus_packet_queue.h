// Opus packets (with their 6-byte header) for the audio senders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace corvel {

inline constexpr std::size_t OPUS_QUEUE_MAX = 12;

class OpusPacketQueue {
 public:
  struct Snapshot {
    std::deque<std::vector<std::uint8_t>> packets;
    std::uint64_t sequence = 0;
  };

  // Counts the packet and keeps only the newest OPUS_QUEUE_MAX.
  void push(std::vector<std::uint8_t> packet) {
    std::lock_guard lock(mutex_);
    ++sequence_;
    while (packets_.size() >= OPUS_QUEUE_MAX) packets_.pop_front();
    packets_.push_back(std::move(packet));
  }

  std::uint64_t sequence() {
    std::lock_guard lock(mutex_);
    return sequence_;
  }

  Snapshot copy() {
    std::lock_guard lock(mutex_);
    return Snapshot{packets_, sequence_};
  }

 private:
  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> packets_;
  std::uint64_t sequence_ = 0;
};

}  // namespace corvel

// Opus packets (with their 6-byte header) for the audio senders. Every
// packet has a number (the sequence value its push made); senders read
// without taking packets out, each from its own position, so every viewer
// gets every packet.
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
  struct Batch {
    std::vector<std::vector<std::uint8_t>> packets;  // oldest first
    std::uint64_t sequence = 0;  // the number of the newest packet pushed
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

  // Copies of the held packets numbered above `seen`, oldest first.
  Batch newer_than(std::uint64_t seen) {
    std::lock_guard lock(mutex_);
    Batch batch{{}, sequence_};
    const std::uint64_t first = sequence_ - packets_.size() + 1;  // number of packets_.front()
    const std::size_t skip = seen < first ? 0 : static_cast<std::size_t>(seen - first + 1);
    for (std::size_t i = skip; i < packets_.size(); ++i) batch.packets.push_back(packets_[i]);
    return batch;
  }

 private:
  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> packets_;
  std::uint64_t sequence_ = 0;
};

}  // namespace corvel

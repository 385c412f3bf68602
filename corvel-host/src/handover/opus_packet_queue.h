// Opus packets (with their 6-byte header) for the audio senders. Senders
// read without taking: each keeps its own place by the sequence number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "handover/latest.h"

namespace corvel {

inline constexpr std::size_t OPUS_QUEUE_MAX = 12;

class OpusPacketQueue {
 public:
  using Packets = std::deque<std::vector<std::uint8_t>>;
  struct Snapshot {
    Packets packets;
    std::uint64_t sequence = 0;
  };

  // Counts the packet and keeps only the newest OPUS_QUEUE_MAX.
  void push(std::vector<std::uint8_t> packet) {
    packets_.publish_with([&](Packets& held) {
      while (held.size() >= OPUS_QUEUE_MAX) held.pop_front();
      held.push_back(std::move(packet));
    });
  }

  // The number of packets pushed so far.
  std::uint64_t sequence() { return packets_.generation(); }

  Snapshot copy() {
    Versioned<Packets> held = packets_.copy();
    return Snapshot{std::move(held.value), held.generation};
  }

 private:
  Latest<Packets> packets_;  // the generation is the sequence number
};

}  // namespace corvel

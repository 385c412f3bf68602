// 20 ms PCM chunks from the loopback capture to the Opus encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "handover/queue.h"

namespace corvel {

inline constexpr std::size_t PCM_CHUNK_FLOATS = 1920;  // 960 stereo frames

struct PcmChunk {
  std::vector<float> samples;  // interleaved left, right
  std::uint64_t seq = 0;
};

class PcmChunkQueue {
 public:
  explicit PcmChunkQueue(std::size_t max_len = 8) : chunks_(max_len, WhenFull::DropOldest) {}

  // Drops the oldest chunks so that at most max_len remain after the push.
  void push(PcmChunk chunk) { (void)chunks_.push(std::move(chunk)); }

  std::optional<PcmChunk> pop() { return chunks_.try_pop(); }

  // The oldest chunk, waiting for one while the queue is empty; nothing once
  // `stop` is requested and the queue is empty.
  std::optional<PcmChunk> wait_pop(std::stop_token stop) { return chunks_.wait_pop(std::move(stop)); }

  std::size_t size() { return chunks_.size(); }

 private:
  Queue<PcmChunk> chunks_;
};

}  // namespace corvel

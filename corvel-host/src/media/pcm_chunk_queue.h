// 20 ms PCM chunks from the loopback capture to the Opus encoder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvel {

inline constexpr std::size_t PCM_CHUNK_FLOATS = 1920;  // 960 stereo frames

struct PcmChunk {
  std::vector<float> samples;  // interleaved left, right
  std::uint64_t seq = 0;
};

class PcmChunkQueue {
 public:
  explicit PcmChunkQueue(std::size_t max_len = 8) : max_len_(max_len) {}

  // Drops the oldest chunks so that at most max_len remain after the push.
  void push(PcmChunk chunk) {
    {
      std::lock_guard lock(mutex_);
      while (chunks_.size() >= max_len_ && !chunks_.empty()) chunks_.pop_front();
      chunks_.push_back(std::move(chunk));
    }
    pushed_.notify_one();
  }

  std::optional<PcmChunk> pop() {
    std::lock_guard lock(mutex_);
    if (chunks_.empty()) return std::nullopt;
    PcmChunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
  }

  // The oldest chunk, waiting for one while the queue is empty; nothing once
  // `stop` is requested and the queue is empty.
  std::optional<PcmChunk> wait_pop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!pushed_.wait(lock, stop, [this] { return !chunks_.empty(); })) return std::nullopt;
    PcmChunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return chunks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any pushed_;
  std::deque<PcmChunk> chunks_;
  std::size_t max_len_;
};

}  // namespace corvel

// Encoded video as the encoder thread hands it to the senders.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "codec/encoded_frame.h"

namespace corvel {

// The latest encoded frame; readers poll the generation.
class EncodedVideoSlot {
 public:
  struct Snapshot {
    Bytes data;
    std::uint64_t generation = 0;
    bool keyframe = false;
  };

  void publish(const EncodedFrame& frame) {
    std::lock_guard lock(mutex_);
    data_ = frame.data;
    keyframe_ = frame.keyframe;
    ++generation_;
  }

  std::uint64_t generation() {
    reads_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    return generation_;
  }

  Snapshot copy() {
    reads_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    return Snapshot{data_, generation_, keyframe_};
  }

  // Grows with every look at the slot: unchanged between two images means
  // no sender is watching.
  std::uint64_t reads() const { return reads_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  Bytes data_;
  std::uint64_t generation_ = 0;
  bool keyframe_ = false;
  std::atomic<std::uint64_t> reads_{0};
};

// The latest JPEG image of the side path; empty until the first one. Every
// copy asks for a fresh image, so readers get current images also while no
// viewer has switched JPEG on.
class JpegLatest {
 public:
  void publish(Bytes jpeg) {
    std::lock_guard lock(mutex_);
    jpeg_ = std::move(jpeg);
  }
  Bytes copy() {
    requested_.store(true);
    std::lock_guard lock(mutex_);
    return jpeg_;
  }
  // True once after each copy (for the writer).
  bool take_request() { return requested_.exchange(false); }

 private:
  std::mutex mutex_;
  Bytes jpeg_;
  std::atomic<bool> requested_{false};
};

}  // namespace corvel

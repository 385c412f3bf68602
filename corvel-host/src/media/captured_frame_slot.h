// The one-frame hand-over from the capture thread to the encoder thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvel {

struct CapturedFrame {
  std::uint64_t seq = 0;
  std::size_t width = 0;   // streaming size
  std::size_t height = 0;
  std::vector<std::uint8_t> data;  // BGRA rows without padding
};

class CapturedFrameSlot {
 public:
  // Replaces the frame (seq + 1) and wakes one waiter.
  void publish(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(mutex_);
    frame_.width = width;
    frame_.height = height;
    frame_.data = data;
    ++frame_.seq;
    changed_.notify_one();
  }

  // Waits until seq differs from `last_seq`, then copies the frame out.
  CapturedFrame take_after(std::uint64_t last_seq) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return frame_.seq != last_seq; });
    return frame_;
  }

  std::uint64_t seq() {
    std::lock_guard lock(mutex_);
    return frame_.seq;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  CapturedFrame frame_;
};

}  // namespace corvel

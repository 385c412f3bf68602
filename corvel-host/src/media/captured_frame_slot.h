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
  // +1 at every new image; a repeat keeps it, so equal ids mean equal bytes.
  std::uint64_t image_id = 0;
};

class CapturedFrameSlot {
 public:
  // Replaces the frame with a new image (seq + 1) and wakes one waiter.
  void publish(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(mutex_);
    frame_.width = width;
    frame_.height = height;
    frame_.data = data;
    ++frame_.image_id;
    ++frame_.seq;
    changed_.notify_one();
  }

  // Publishes the last image again (seq + 1, the same bytes) without copying it.
  void repeat() {
    std::lock_guard lock(mutex_);
    ++frame_.seq;
    changed_.notify_one();
  }

  // Waits until seq differs from `last_seq`, then copies the frame out.
  CapturedFrame take_after(std::uint64_t last_seq) {
    CapturedFrame frame;
    take_after(last_seq, frame);
    return frame;
  }

  // The same into `frame`, whose bytes are copied only when its image_id is
  // not the slot's: a repeat of the image it holds costs no copy.
  void take_after(std::uint64_t last_seq, CapturedFrame& frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return frame_.seq != last_seq; });
    if (frame.image_id != frame_.image_id || frame.data.size() != frame_.data.size()) frame.data = frame_.data;
    frame.seq = frame_.seq;
    frame.width = frame_.width;
    frame.height = frame_.height;
    frame.image_id = frame_.image_id;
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

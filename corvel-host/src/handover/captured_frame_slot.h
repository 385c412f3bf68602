// The one-frame hand-over from the capture thread to the encoder thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "handover/latest.h"

namespace corvel {

struct CapturedFrame {
  std::uint64_t seq = 0;
  std::size_t width = 0;  // streaming size
  std::size_t height = 0;
  std::vector<std::uint8_t> data;  // BGRA rows without padding
  // +1 at every new image; a repeat keeps it, so equal ids mean equal bytes.
  std::uint64_t image_id = 0;
};

class CapturedFrameSlot {
 public:
  // Replaces the frame with a new image (seq + 1) and wakes the waiter.
  void publish(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& data) {
    frame_.publish_with([&](CapturedFrame& held) {
      held.width = width;
      held.height = height;
      held.data = data;  // into the held buffer: no new allocation for an image of the same size
      ++held.image_id;
    });
  }

  // Publishes the last image again (seq + 1, the same bytes) without copying it.
  void repeat() {
    frame_.publish_with([](CapturedFrame&) {});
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
    frame_.wait_read_after(last_seq, {}, [&](const CapturedFrame& held, std::uint64_t seq) {
      if (frame.image_id != held.image_id || frame.data.size() != held.data.size()) frame.data = held.data;
      frame.seq = seq;
      frame.width = held.width;
      frame.height = held.height;
      frame.image_id = held.image_id;
    });
  }

  std::uint64_t seq() { return frame_.generation(); }

 private:
  Latest<CapturedFrame> frame_;  // the generation is the frame's seq
};

}  // namespace corvel

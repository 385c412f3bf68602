// Encoded video as the encoder thread hands it to the senders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "handover/latest.h"
#include "handover/locked.h"

namespace corvel {

// The latest encoded frame; readers poll the generation, and may ask to be
// woken by each publish.
class EncodedVideoSlot {
 public:
  struct Snapshot {
    std::vector<std::uint8_t> data;
    std::uint64_t generation = 0;
    bool keyframe = false;
  };

  // One access unit and its key-frame flag.
  void publish(std::vector<std::uint8_t> data, bool keyframe) {
    frame_.publish(Frame{std::move(data), keyframe});
    // After the frame is in: a woken reader finds it. A wake that reports
    // its reader gone is dropped.
    wakes_.with([](std::vector<std::function<bool()>>& wakes) {
      std::erase_if(wakes, [](const std::function<bool()>& wake) { return !wake(); });
    });
  }

  // `wake` is called after each publish, on the publisher's thread, until it
  // returns false; it must not block or touch another hand-over object.
  void wake_on_publish(std::function<bool()> wake) {
    wakes_.with([&](std::vector<std::function<bool()>>& wakes) { wakes.push_back(std::move(wake)); });
  }

  // How many wakes the next publish calls; a reader that has ended leaves at
  // the first publish after its end.
  std::size_t wake_count() {
    return wakes_.with([](const std::vector<std::function<bool()>>& wakes) { return wakes.size(); });
  }

  std::uint64_t generation() {
    reads_.fetch_add(1, std::memory_order_relaxed);
    return frame_.generation();
  }

  Snapshot copy() {
    reads_.fetch_add(1, std::memory_order_relaxed);
    Versioned<Frame> held = frame_.copy();
    return Snapshot{std::move(held.value.data), held.generation, held.value.keyframe};
  }

  // Grows with every look at the slot: unchanged between two images means
  // no sender is watching.
  std::uint64_t reads() const { return reads_.load(std::memory_order_relaxed); }

 private:
  struct Frame {
    std::vector<std::uint8_t> data;
    bool keyframe = false;
  };

  Latest<Frame> frame_;
  Locked<std::vector<std::function<bool()>>> wakes_;
  std::atomic<std::uint64_t> reads_{0};
};

// The latest JPEG image of the side path; empty until the first one. Every
// copy asks for a fresh image, so readers get current images also while no
// viewer has switched JPEG on.
class JpegLatest {
 public:
  void publish(std::vector<std::uint8_t> jpeg) { (void)jpeg_.publish(std::move(jpeg)); }
  std::vector<std::uint8_t> copy() {
    requested_.store(true);
    return jpeg_.copy().value;
  }
  // True once after each copy (for the writer).
  bool take_request() { return requested_.exchange(false); }

 private:
  Latest<std::vector<std::uint8_t>> jpeg_;
  std::atomic<bool> requested_{false};
};

}  // namespace corvel

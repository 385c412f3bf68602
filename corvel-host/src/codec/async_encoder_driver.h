// Drives an asynchronous encoder transform without ever waiting for it: its
// input requests are counted, an image goes in only against a request, and
// outputs are collected before and after each submission.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/encoded_frame.h"
#include "codec/row_runner.h"

namespace corvel {

enum class TransformEvent { NeedInput, HaveOutput, Other };

// The encoder transform as the driver sees it.
class AsyncTransform {
 public:
  virtual ~AsyncTransform() = default;
  // The next queued event, or nullopt at once when none is queued.
  virtual std::optional<TransformEvent> poll_event() = 0;
  // The output that a have_output event announced; nullopt when it gives none.
  virtual std::optional<EncodedFrame> take_output() = 0;
  // Asks for the next submitted image to become a key frame.
  virtual void request_keyframe() = 0;
  // Submits one NV12 image; false when it was not accepted (the image is lost).
  virtual bool submit(std::span<const std::uint8_t> nv12) = 0;
};

class AsyncEncoderDriver {
 public:
  // `run_rows` spreads the colour conversion of each image.
  AsyncEncoderDriver(std::size_t width, std::size_t height, RowRunner run_rows);

  // Images of another size are ignored without touching the transform.
  std::vector<EncodedFrame> encode(AsyncTransform& transform, std::span<const std::uint8_t> bgra,
                                   std::size_t width, std::size_t height, bool force_keyframe);

  std::int32_t need_input() const { return need_input_; }
  bool force_key_pending() const { return force_key_pending_; }

 private:
  void drain(AsyncTransform& transform, std::vector<EncodedFrame>& frames);

  std::vector<std::uint8_t> nv12_;
  std::size_t width_;
  std::size_t height_;
  RowRunner run_rows_;
  std::int32_t need_input_ = 0;
  bool force_key_pending_ = false;
};

}  // namespace corvel

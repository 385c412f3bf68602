#include "codec/async_encoder_driver.h"

#include "codec/nv12.h"

namespace corvel {

AsyncEncoderDriver::AsyncEncoderDriver(std::size_t width, std::size_t height, RowRunner run_rows)
    : nv12_(width * height * 3 / 2, 0), width_(width), height_(height), run_rows_(run_rows) {}

std::vector<EncodedFrame> AsyncEncoderDriver::encode(AsyncTransform& transform,
                                                     std::span<const std::uint8_t> bgra, std::size_t width,
                                                     std::size_t height, bool force_keyframe) {
  if (width != width_ || height != height_ || bgra.size() != width * height * 4) return {};
  bgra_to_nv12(bgra.data(), width, height, nv12_.data(), run_rows_);
  if (force_keyframe) force_key_pending_ = true;
  std::vector<EncodedFrame> frames;
  drain(transform, frames);
  if (need_input_ > 0) {
    if (force_key_pending_) {
      transform.request_keyframe();
      force_key_pending_ = false;
    }
    if (transform.submit(nv12_)) --need_input_;
  }
  drain(transform, frames);
  return frames;
}

void AsyncEncoderDriver::drain(AsyncTransform& transform, std::vector<EncodedFrame>& frames) {
  while (std::optional<TransformEvent> event = transform.poll_event()) {
    if (*event == TransformEvent::NeedInput) {
      ++need_input_;
    } else if (*event == TransformEvent::HaveOutput) {
      if (std::optional<EncodedFrame> frame = transform.take_output()) frames.push_back(std::move(*frame));
    }
  }
}

}  // namespace corvel

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "codec/annexb.h"
#include "codec/scale.h"
#include "core/output.h"
#include "media/capture_thread.h"
#include "media/encoder_thread.h"
#include "media/jpeg.h"
#include "platform/parallel_rows.h"

namespace corvel {

std::string encoder_gpu_line() { return "encoder: GPU (Media Foundation) @ 1920x1080"; }

std::string encoder_no_gpu_line() {
  return "encoder: software openh264 @ 960x540 (no GPU H.264 encoder found)";
}

std::string encoder_gpu_failed_line(const Error& error) {
  return "encoder: software openh264 @ 960x540 (GPU init failed: " + error.message + ")";
}

std::vector<std::string> format_hex_prefix(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < bytes.size() && i < 6; ++i) {
    char text[3];
    std::snprintf(text, sizeof(text), "%02x", bytes[i]);
    out.emplace_back(text);
  }
  return out;
}

std::string first_keyframe_line(std::span<const std::uint8_t> frame) {
  std::string hex;
  for (const std::string& byte : format_hex_prefix(frame)) hex += (hex.empty() ? "" : " ") + byte;
  const bool annexb = frame.size() >= 5 && begins_with_start_code(frame);
  return "h264 first keyframe: " + hex + " (" + std::to_string(frame.size()) +
         " bytes) annexb=" + (annexb ? "true" : "false") +
         " in-band-sps=" + (contains_sps_nal(frame) ? "true" : "false");
}

std::string encoder_stats_line(double encodes_per_second, double mean_ms, std::size_t width,
                               std::size_t height) {
  char text[128];
  std::snprintf(text, sizeof(text), "enc: %.0ffps, %.1fms/frame @ %zux%zu", encodes_per_second, mean_ms,
                width, height);
  return text;
}

EncoderLoop::EncoderLoop(EncoderShared shared, std::unique_ptr<VideoEncoder> encoder,
                         std::shared_ptr<CapturedFrameSlot> slot, SteadyNow now,
                         std::optional<FrameSize> encoder_size)
    : shared_(std::move(shared)), encoder_(std::move(encoder)), slot_(std::move(slot)), now_(std::move(now)),
      encoder_size_(encoder_size) {
  last_key_time_ = now_();
  stats_start_ = last_key_time_;
}

void EncoderLoop::pass() {
  // Kept across passes: a repeat of the image held here is not copied again.
  CapturedFrame& image = image_;
  do {
    slot_->take_after(last_seq_, image);
    last_seq_ = image.seq;
  } while (image.data.empty());

  make_jpeg(image);
  apply_bitrate();
  if (!unwatched_repeat(image)) {
    const bool force_keyframe = decide_keyframe(now_());
    const auto started = now_();
    std::vector<EncodedFrame> frames = encode(image, force_keyframe);
    const std::chrono::duration<double, std::milli> elapsed = now_() - started;
    ++encode_count_;
    encode_ms_sum_ += elapsed.count();
    publish(std::move(frames));
  }
  report_statistics(image);
  ++frame_counter_;
}

// A still screen's repeat keeps a watching viewer's stream alive; with no
// sender looking at the slot since the last image nobody would get it, and a
// viewer that comes asks for a key frame, which is always encoded.
bool EncoderLoop::unwatched_repeat(const CapturedFrame& image) {
  const std::uint64_t reads = shared_.encoded_video->reads();
  const bool watched = reads != reads_seen_;
  reads_seen_ = reads;
  const bool repeat =
      encoded_image_id_ == image.image_id && encoded_size_ == FrameSize{image.width, image.height};
  return repeat && !watched && !shared_.keyframe_request->load();
}

std::vector<EncodedFrame> EncoderLoop::encode(const CapturedFrame& image, bool force_keyframe) {
  const FrameSize size{image.width, image.height};
  // The encoder sees the same bytes as last time when the capture repeated its image.
  const bool repeat = encoded_image_id_ == image.image_id && encoded_size_ == size;
  encoded_image_id_ = image.image_id;
  encoded_size_ = size;
  const auto run = [&](std::span<const std::uint8_t> bgra, std::size_t width, std::size_t height) {
    return repeat ? encoder_->encode_repeat(bgra, width, height, force_keyframe)
                  : encoder_->encode(bgra, width, height, force_keyframe);
  };
  if (!encoder_size_ || *encoder_size_ == size || image.data.size() != size.width * size.height * 4) {
    return run(image.data, image.width, image.height);
  }
  if (!repeat || resized_.empty()) {
    resized_.resize(encoder_size_->width * encoder_size_->height * 4);
    scale_bgra_nearest(image.data.data(), image.width, image.height, resized_.data(), encoder_size_->width,
                       encoder_size_->height, parallel_rows);
  }
  return run(resized_, encoder_size_->width, encoder_size_->height);
}

// While a viewer wants JPEG, every third image; otherwise a reader's request
// (the local page) is served by the next image, so a change on a still
// screen shows at once instead of up to three repeats later.
void EncoderLoop::make_jpeg(const CapturedFrame& image) {
  if (shared_.jpeg_wanted->load()) {
    if (frame_counter_ % JPEG_FRAME_STRIDE != 0) return;
    shared_.jpeg_latest->take_request();
  } else if (!shared_.jpeg_latest->take_request()) {
    return;
  }
  constexpr std::size_t max_side = std::numeric_limits<std::uint16_t>::max();
  if (image.width > max_side || image.height > max_side) return;
  if (image.data.size() != image.width * image.height * 4) return;
  Result<Bytes> jpeg = encode_jpeg(image.data.data(), static_cast<std::uint16_t>(image.width),
                                   static_cast<std::uint16_t>(image.height), JPEG_QUALITY);
  if (jpeg) shared_.jpeg_latest->publish(std::move(*jpeg));
}

void EncoderLoop::apply_bitrate() {
  const std::uint32_t target = shared_.target_bitrate->load();
  const std::uint32_t change =
      target > last_applied_bitrate_ ? target - last_applied_bitrate_ : last_applied_bitrate_ - target;
  if (!bitrate_taken_ || change >= BITRATE_RETUNE_STEP) {
    // A target the encoder refused is asked again with the next image.
    bitrate_taken_ = encoder_->set_bitrate(target);
    if (bitrate_taken_) last_applied_bitrate_ = target;
  }
}

bool EncoderLoop::decide_keyframe(std::chrono::steady_clock::time_point now) {
  if (shared_.keyframe_request->exchange(false)) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - last_key_time_) >= KEYFRAME_INTERVAL;
}

void EncoderLoop::publish(std::vector<EncodedFrame> frames) {
  for (EncodedFrame& frame : frames) {
    if (frame.data.empty()) continue;
    if (frame.keyframe) {
      last_key_time_ = now_();
      if (!first_key_logged_) {
        print_line(first_keyframe_line(frame.data));
        first_key_logged_ = true;
      }
    }
    shared_.encoded_video->publish(std::move(frame.data), frame.keyframe);
  }
}

void EncoderLoop::report_statistics(const CapturedFrame& image) {
  const auto now = now_();
  if (std::chrono::duration_cast<std::chrono::seconds>(now - stats_start_) < ENC_STATS_INTERVAL) return;
  const std::chrono::duration<double> elapsed = now - stats_start_;
  const double per_second = static_cast<double>(encode_count_) / elapsed.count();
  const double mean_ms = encode_ms_sum_ / static_cast<double>(std::max<std::uint64_t>(encode_count_, 1));
  print_line(encoder_stats_line(per_second, mean_ms, image.width, image.height));
  stats_start_ = now;
  encode_count_ = 0;
  encode_ms_sum_ = 0.0;
}

EncoderLoop start_video_pipeline(const EncoderShared& shared, const VideoPipelineEnvironment& parts) {
  std::unique_ptr<VideoEncoder> encoder;
  std::uint32_t divisor = 1;
  std::optional<FrameSize> encoder_size;
  Result<std::unique_ptr<VideoEncoder>> hardware = parts.create_hw_encoder();
  if (hardware && *hardware) {
    print_line(encoder_gpu_line());
    encoder = std::move(*hardware);
    encoder_size = FrameSize{GPU_STREAM_WIDTH, GPU_STREAM_HEIGHT};
  } else {
    print_line(hardware ? encoder_no_gpu_line() : encoder_gpu_failed_line(hardware.error()));
    encoder = parts.create_sw_encoder();
    divisor = SOFTWARE_STREAM_DIVISOR;
  }
  auto slot = std::make_shared<CapturedFrameSlot>();
  parts.start_capture(shared.selected_display, shared.keyframe_request, slot, divisor);
  return EncoderLoop(shared, std::move(encoder), std::move(slot), parts.now, encoder_size);
}

}  // namespace corvel

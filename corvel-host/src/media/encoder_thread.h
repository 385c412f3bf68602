// The video pipeline's thread: chooses the encoder, starts the capture, then
// encodes every captured image and publishes the frames (and JPEG images).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/video_encoder.h"
#include "handover/captured_frame_slot.h"
#include "handover/encoded_video.h"
#include "platform/error.h"
#include "platform/monitor.h"

namespace corvel {

inline constexpr std::uint32_t GPU_STREAM_WIDTH = 1920;
inline constexpr std::uint32_t GPU_STREAM_HEIGHT = 1080;
inline constexpr std::uint32_t GPU_START_FPS = 60;
inline constexpr std::uint32_t GPU_START_BITRATE = 12'000'000;
inline constexpr std::uint32_t BITRATE_RETUNE_STEP = 250'000;
inline constexpr std::uint32_t START_APPLIED_BITRATE = 2'500'000;
inline constexpr std::chrono::seconds KEYFRAME_INTERVAL{3};
inline constexpr int JPEG_QUALITY = 42;
inline constexpr std::uint64_t JPEG_FRAME_STRIDE = 3;
inline constexpr std::chrono::seconds ENC_STATS_INTERVAL{2};

// The shared members the encoder thread works with.
struct EncoderShared {
  std::shared_ptr<JpegLatest> jpeg_latest;
  std::shared_ptr<EncodedVideoSlot> encoded_video;
  std::shared_ptr<std::atomic<bool>> keyframe_request;
  std::shared_ptr<std::atomic<bool>> jpeg_wanted;
  std::shared_ptr<std::atomic<std::size_t>> selected_display;
  std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
using CaptureStarter = std::function<void(std::shared_ptr<std::atomic<std::size_t>> selected_display,
                                          std::shared_ptr<std::atomic<bool>> keyframe_request,
                                          std::shared_ptr<CapturedFrameSlot> slot, std::uint32_t divisor)>;

// What the pipeline start needs from outside; production passes the real ones.
struct VideoPipelineEnvironment {
  // nullptr when no hardware encoder exists, an error when creating it failed.
  std::function<Result<std::unique_ptr<VideoEncoder>>()> create_hw_encoder;
  std::function<std::unique_ptr<VideoEncoder>()> create_sw_encoder;
  CaptureStarter start_capture;  // must not block: the capture runs on its own thread
  SteadyNow now;
};

// Output lines of the encoder thread.
std::string encoder_gpu_line();
std::string encoder_no_gpu_line();
std::string encoder_gpu_failed_line(const Error& error);
std::string first_keyframe_line(std::span<const std::uint8_t> frame);
std::string encoder_stats_line(double encodes_per_second, double mean_ms, std::size_t width,
                               std::size_t height);

// The first (at most) 6 bytes, each as two lower-case hex digits.
std::vector<std::string> format_hex_prefix(std::span<const std::uint8_t> bytes);

struct FrameSize {
  std::size_t width = 0;
  std::size_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The endless loop, one pass at a time.
class EncoderLoop {
 public:
  // An encoder made for one `encoder_size` gets every image resized to it
  // (the JPEG side path and the statistics keep the captured size).
  EncoderLoop(EncoderShared shared, std::unique_ptr<VideoEncoder> encoder,
              std::shared_ptr<CapturedFrameSlot> slot, SteadyNow now,
              std::optional<FrameSize> encoder_size = std::nullopt);

  // Waits for the next non-empty image in the slot and handles it.
  void pass();

 private:
  void make_jpeg(const CapturedFrame& image);
  bool unwatched_repeat(const CapturedFrame& image);
  std::vector<EncodedFrame> encode(const CapturedFrame& image, bool force_keyframe);
  void apply_bitrate();
  bool decide_keyframe(std::chrono::steady_clock::time_point now);
  void publish(std::vector<EncodedFrame> frames);
  void report_statistics(const CapturedFrame& image);

  EncoderShared shared_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::shared_ptr<CapturedFrameSlot> slot_;
  SteadyNow now_;
  std::optional<FrameSize> encoder_size_;
  std::vector<std::uint8_t> resized_;
  CapturedFrame image_;  // the image of the last pass
  std::uint64_t encoded_image_id_ = 0;  // the capture's id of the image encoded last (0: none)
  FrameSize encoded_size_{};
  std::uint64_t reads_seen_ = 0;  // the encoded slot's reads at the last pass
  std::uint64_t last_seq_ = 0;
  std::uint64_t frame_counter_ = 0;
  std::uint32_t last_applied_bitrate_ = START_APPLIED_BITRATE;
  bool bitrate_taken_ = false;  // false until the encoder took a target (the first image asks)
  std::chrono::steady_clock::time_point last_key_time_;
  bool first_key_logged_ = false;
  std::chrono::steady_clock::time_point stats_start_;
  std::uint64_t encode_count_ = 0;
  double encode_ms_sum_ = 0.0;
};

// Start steps: chooses the encoder (printing its line), creates the slot and
// starts the capture with the matching divisor. Returns the loop.
EncoderLoop start_video_pipeline(const EncoderShared& shared, const VideoPipelineEnvironment& parts);

// The thread body with the real encoders, clock and capture thread; never returns.
[[noreturn]] void encoder_thread(std::shared_ptr<JpegLatest> jpeg_latest,
                                 std::shared_ptr<EncodedVideoSlot> encoded_video,
                                 std::shared_ptr<std::atomic<bool>> keyframe_request,
                                 std::shared_ptr<std::atomic<bool>> jpeg_wanted,
                                 std::shared_ptr<std::atomic<std::size_t>> selected_display,
                                 std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate);

}  // namespace corvel

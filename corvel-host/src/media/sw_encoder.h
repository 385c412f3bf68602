// The OpenH264 software encoder, used when no hardware encoder can be created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "codec/i420.h"
#include "codec/video_encoder.h"
#include "platform/error.h"

class ISVCEncoder;

namespace corvel {

inline constexpr std::size_t SOFTWARE_MAX_LONG_SIDE = 3840;
inline constexpr std::size_t SOFTWARE_MAX_SHORT_SIDE = 2160;

struct SoftwareEncoderConfig {
  int target_bitrate = 3'000'000;
  int trace_level = 0;
  int data_format = 23;  // videoFormatI420
  float max_frame_rate = 60.0F;
  int threads = 4;
  int rc_mode = 1;  // RC_BITRATE_MODE
  int sps_pps_id_strategy = 0;  // CONSTANT_ID
  int usage = 1;  // SCREEN_CONTENT_REAL_TIME
  bool frame_skip = false;
  bool denoise = false;
};

// The encoder thread count for `processors` (0 when unknown).
int software_encoder_threads(unsigned processors);

class SoftwareEncoder final : public VideoEncoder {
 public:
  SoftwareEncoder(ISVCEncoder* encoder, SoftwareEncoderConfig config);
  ~SoftwareEncoder() override;
  SoftwareEncoder(const SoftwareEncoder&) = delete;
  SoftwareEncoder& operator=(const SoftwareEncoder&) = delete;

  // Odd widths and heights lose their last column or row: OpenH264 and the
  // 2 x 2 chroma blocks need even sizes.
  std::vector<EncodedFrame> encode(std::span<const std::uint8_t> bgra, std::size_t width, std::size_t height,
                                   bool force_keyframe) override;
  // Reuses the I420 picture of the previous call when it holds that image.
  std::vector<EncodedFrame> encode_repeat(std::span<const std::uint8_t> bgra, std::size_t width,
                                          std::size_t height, bool force_keyframe) override;
  // Clamped to 100,000..12,000,000 bit/s; asked before the first image, the
  // stream starts at it.
  bool set_bitrate(std::uint32_t bits_per_second) override;

 private:
  Result<void> initialise(std::size_t width, std::size_t height);
  std::vector<EncodedFrame> encode_image(std::span<const std::uint8_t> bgra, std::size_t width,
                                         std::size_t height, bool force_keyframe, bool reuse_picture);

  std::optional<I420Picture> i420_;
  bool i420_holds_last_ = false;  // i420_ is the conversion of the previous call's image
  ISVCEncoder* encoder_;
  SoftwareEncoderConfig config_;
  std::optional<std::pair<std::size_t, std::size_t>> initialised_size_;
};

// Stops the calling thread when OpenH264 cannot create its encoder.
std::unique_ptr<SoftwareEncoder> create_software_encoder();

}  // namespace corvel

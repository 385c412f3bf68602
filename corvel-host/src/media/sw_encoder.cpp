#include "media/sw_encoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "core/thread_stop.h"
#include "platform/parallel_rows.h"

namespace corvel {
namespace {

Result<void> check_size_limit(std::size_t width, std::size_t height) {
  if (std::max(width, height) <= SOFTWARE_MAX_LONG_SIDE &&
      std::min(width, height) <= SOFTWARE_MAX_SHORT_SIDE) {
    return {};
  }
  return fail("Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
}

// The range of targets handed to OpenH264.
constexpr std::uint32_t SOFTWARE_MIN_BITRATE = 100'000;
constexpr std::uint32_t SOFTWARE_MAX_BITRATE = 12'000'000;

}  // namespace

int software_encoder_threads(unsigned processors) {
  if (processors == 0) return 4;
  return static_cast<int>(std::clamp(processors, 2U, 8U));
}

SoftwareEncoder::SoftwareEncoder(ISVCEncoder* encoder, SoftwareEncoderConfig config)
    : encoder_(encoder), config_(config) {}

SoftwareEncoder::~SoftwareEncoder() {
  if (initialised_size_) encoder_->Uninitialize();
  WelsDestroySVCEncoder(encoder_);
}

// A target, clamped to the range below, is kept for the (re-)initialisation;
// once OpenH264 runs it goes to its rate control at once.
bool SoftwareEncoder::set_bitrate(std::uint32_t bits_per_second) {
  const int target =
      static_cast<int>(std::clamp(bits_per_second, SOFTWARE_MIN_BITRATE, SOFTWARE_MAX_BITRATE));
  if (initialised_size_) {
    SBitrateInfo info;
    std::memset(&info, 0, sizeof(info));
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = target;
    if (encoder_->SetOption(ENCODER_OPTION_BITRATE, &info) != 0) return false;
  }
  config_.target_bitrate = target;
  return true;
}

Result<void> SoftwareEncoder::initialise(std::size_t width, std::size_t height) {
  SEncParamExt params;
  std::memset(&params, 0, sizeof(params));
  if (encoder_->GetDefaultParams(&params) != 0) return fail("GetDefaultParams failed");
  params.iUsageType = static_cast<EUsageType>(config_.usage);
  params.iPicWidth = static_cast<int>(width);
  params.iPicHeight = static_cast<int>(height);
  params.iRCMode = static_cast<RC_MODES>(config_.rc_mode);
  params.bEnableFrameSkip = config_.frame_skip;
  params.iTargetBitrate = config_.target_bitrate;
  params.bEnableDenoise = config_.denoise;
  params.fMaxFrameRate = config_.max_frame_rate;
  params.eSpsPpsIdStrategy = static_cast<EParameterSetStrategy>(config_.sps_pps_id_strategy);
  params.iMultipleThreadIdc = static_cast<unsigned short>(config_.threads);
  if (!initialised_size_) {
    int trace_level = config_.trace_level;
    // Quiet already while initialising, which otherwise reports its parameter
    // adjustments on standard error.
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace_level);
    if (encoder_->InitializeExt(&params) != 0) return fail("InitializeExt failed");
    int data_format = config_.data_format;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace_level);
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &data_format);
  } else {
    if (encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params) != 0) {
      return fail("SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT) failed");
    }
    encoder_->ForceIntraFrame(true);
  }
  initialised_size_ = std::pair{width, height};
  return {};
}

std::vector<EncodedFrame> SoftwareEncoder::encode(std::span<const std::uint8_t> bgra, std::size_t width,
                                                  std::size_t height, bool force_keyframe) {
  return encode_image(bgra, width, height, force_keyframe, false);
}

std::vector<EncodedFrame> SoftwareEncoder::encode_repeat(std::span<const std::uint8_t> bgra,
                                                         std::size_t width, std::size_t height,
                                                         bool force_keyframe) {
  return encode_image(bgra, width, height, force_keyframe, true);
}

std::vector<EncodedFrame> SoftwareEncoder::encode_image(std::span<const std::uint8_t> bgra, std::size_t width,
                                                        std::size_t height, bool force_keyframe,
                                                        bool reuse_picture) {
  const bool reusable = reuse_picture && i420_holds_last_;
  i420_holds_last_ = false;
  if (force_keyframe) encoder_->ForceIntraFrame(true);
  if (bgra.size() != width * height * 4) return {};
  const std::size_t even_width = width & ~std::size_t{1};
  const std::size_t even_height = height & ~std::size_t{1};
  if (even_width == 0 || even_height == 0) return {};

  // Refused sizes are not converted: a too-large display would pay for it on every image.
  const bool needs_initialise = initialised_size_ != std::pair{even_width, even_height};
  if (needs_initialise && !check_size_limit(width, height)) return {};  // dropped, as every failure

  const bool same_size = i420_ && i420_->width == even_width && i420_->height == even_height;
  if (!same_size) i420_.emplace(even_width, even_height);
  // A still screen repeats its image twice a second: converting it again would
  // wake the whole row pool for the same bytes.
  if (!(reusable && same_size)) bgra_to_i420(bgra.data(), width, *i420_, parallel_rows);
  i420_holds_last_ = true;
  if (needs_initialise && !initialise(even_width, even_height)) return {};

  SSourcePicture picture;
  std::memset(&picture, 0, sizeof(picture));
  picture.iColorFormat = config_.data_format;
  picture.iStride[0] = static_cast<int>(even_width);
  picture.iStride[1] = static_cast<int>(even_width / 2);
  picture.iStride[2] = static_cast<int>(even_width / 2);
  picture.pData[0] = i420_->y.data();
  picture.pData[1] = i420_->u.data();
  picture.pData[2] = i420_->v.data();
  picture.iPicWidth = static_cast<int>(even_width);
  picture.iPicHeight = static_cast<int>(even_height);
  picture.uiTimeStamp = 0;

  SFrameBSInfo info;
  std::memset(&info, 0, sizeof(info));
  if (encoder_->EncodeFrame(&picture, &info) != 0) return {};

  Bytes data;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    std::size_t size = 0;
    for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
    data.insert(data.end(), layer.pBsBuf, layer.pBsBuf + size);
  }
  if (data.empty()) return {};
  const bool keyframe = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
  std::vector<EncodedFrame> frames;
  frames.push_back(EncodedFrame{std::move(data), keyframe});
  return frames;
}

std::unique_ptr<SoftwareEncoder> create_software_encoder() {
  SoftwareEncoderConfig config;
  config.threads = software_encoder_threads(std::thread::hardware_concurrency());
  ISVCEncoder* encoder = nullptr;
  const int result = WelsCreateSVCEncoder(&encoder);
  if (result != 0 || encoder == nullptr) {
    stop_thread("failed to create openh264 encoder", "error " + std::to_string(result));
  }
  return std::make_unique<SoftwareEncoder>(encoder, config);
}

}  // namespace corvel

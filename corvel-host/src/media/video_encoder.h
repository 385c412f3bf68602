// The H.264 encoder interface of the encoder thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/encoded_video.h"

namespace corvel {

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // BGRA rows of width * 4 bytes; an image that cannot be encoded gives nothing.
  virtual std::vector<EncodedFrame> encode(const std::uint8_t* bgra, std::size_t width,
                                           std::size_t height, bool force_keyframe) = 0;
  virtual void set_bitrate(std::uint32_t bits_per_second) = 0;
};

}  // namespace corvel

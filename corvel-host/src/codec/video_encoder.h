// The H.264 encoder interface of the encoder thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/encoded_frame.h"

namespace corvel {

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // `bgra` holds width * height pixels, rows of width * 4 bytes. Returns the
  // frames that came out (possibly none); a failure gives nothing, never an error.
  virtual std::vector<EncodedFrame> encode(std::span<const std::uint8_t> bgra, std::size_t width,
                                           std::size_t height, bool force_keyframe) = 0;
  // The same for an image whose bytes equal those of the previous call: an
  // encoder may reuse what it made of them (its converted picture) instead of
  // converting again. It still encodes a picture of its own for this call.
  virtual std::vector<EncodedFrame> encode_repeat(std::span<const std::uint8_t> bgra, std::size_t width,
                                                  std::size_t height, bool force_keyframe) {
    return encode(bgra, width, height, force_keyframe);
  }
  // Asks for a new target bitrate. True when the encoder took it (it runs at
  // it, or will start at it); false when it keeps its own, so the caller asks again.
  virtual bool set_bitrate(std::uint32_t bits_per_second) = 0;
};

}  // namespace corvel

// Reading the device's samples and folding them down to stereo floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/audio_format.h"

namespace corvel {

// One sample as a float; 0 when the sample would lie outside `bytes`.
float read_sample_f32(std::span<const std::uint8_t> bytes, std::size_t frame_offset, std::uint32_t channel,
                      std::uint32_t bytes_per_sample, SampleFormat format);

struct StereoFrame {
  float left = 0.0F;
  float right = 0.0F;
};

// The frame at `frame_offset` mixed down to stereo and clamped to -1..1.
StereoFrame fold_to_stereo(std::span<const std::uint8_t> bytes, std::size_t frame_offset,
                           const MixFormat& mix);

}  // namespace corvel

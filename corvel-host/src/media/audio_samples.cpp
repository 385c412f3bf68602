#include "media/audio_samples.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvel {
namespace {

constexpr float CENTRE_WEIGHT = 0.7071068F;
constexpr float FOLD_SCALE = 0.5857864F;

std::uint32_t little_endian(const std::uint8_t* p, std::size_t n) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return value;
}

// Sign-extends the low `bits` of `value`.
std::int32_t signed_bits(std::uint32_t value, unsigned bits) {
  const unsigned shift = 32 - bits;
  return static_cast<std::int32_t>(value << shift) >> shift;
}

std::size_t stored_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return 2;
    case SampleFormat::I24Packed: return 3;
    case SampleFormat::F32:
    case SampleFormat::I24In32:
    case SampleFormat::I32: return 4;
  }
  return 4;
}

}  // namespace

float read_sample_f32(std::span<const std::uint8_t> bytes, std::size_t frame_offset, std::uint32_t channel,
                      std::uint32_t bytes_per_sample, SampleFormat format) {
  const std::size_t at = frame_offset + static_cast<std::size_t>(channel) * bytes_per_sample;
  const std::size_t width = stored_bytes(format);
  if (at > bytes.size() || bytes.size() - at < width) return 0.0F;
  const std::uint32_t raw = little_endian(bytes.data() + at, width);
  switch (format) {
    case SampleFormat::F32: return std::bit_cast<float>(raw);
    case SampleFormat::I16: return static_cast<float>(signed_bits(raw, 16)) * 0x1p-15F;
    case SampleFormat::I24Packed: return static_cast<float>(signed_bits(raw, 24)) * 0x1p-23F;
    case SampleFormat::I24In32: return static_cast<float>(signed_bits(raw >> 8, 24)) * 0x1p-23F;
    case SampleFormat::I32:
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(raw)) * 0x1p-31);
  }
  return 0.0F;
}

StereoFrame fold_to_stereo(std::span<const std::uint8_t> bytes, std::size_t frame_offset,
                           const MixFormat& mix) {
  auto channel = [&](std::uint32_t c) {
    return read_sample_f32(bytes, frame_offset, c, mix.bytes_per_sample, mix.format);
  };
  StereoFrame frame;
  if (mix.channels == 1) {
    frame.left = frame.right = channel(0);
  } else if (mix.channels == 2) {
    frame = {channel(0), channel(1)};
  } else if (mix.channels > 4 || (mix.channel_mask & SPEAKER_FRONT_CENTER_BIT) != 0) {
    const float centre = channel(2) * CENTRE_WEIGHT;
    frame = {(channel(0) + centre) * FOLD_SCALE, (channel(1) + centre) * FOLD_SCALE};
  } else {
    frame = {channel(0), channel(1)};
  }
  frame.left = std::clamp(frame.left, -1.0F, 1.0F);
  frame.right = std::clamp(frame.right, -1.0F, 1.0F);
  return frame;
}

}  // namespace corvel

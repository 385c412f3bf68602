// The loopback device's mix format, as the capture loop needs it.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvel {

// How one sample of the mix format is stored.
enum class SampleFormat { F32, I16, I24Packed, I24In32, I32 };

std::string_view sample_format_name(SampleFormat format);

struct MixFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t block_align = 0;  // bytes per frame
  std::uint32_t bytes_per_sample = 0;
  SampleFormat format = SampleFormat::F32;
  std::uint32_t channel_mask = 0;  // speaker bits; 0 when the format names none
};

inline constexpr std::uint16_t WAVE_TAG_IEEE_FLOAT = 3;
inline constexpr std::uint16_t WAVE_TAG_EXTENSIBLE = 0xFFFE;
inline constexpr std::uint32_t SPEAKER_FRONT_CENTER_BIT = 0x4;

// The fields of a WAVEFORMATEX (and of its extensible tail) that decide the mix format.
struct WaveFormatFields {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  // Extensible formats only:
  std::uint16_t valid_bits_per_sample = 0;
  std::uint32_t channel_mask = 0;
  std::uint32_t sub_format_data1 = 0;  // first 32-bit field of the sub-format GUID
};

MixFormat mix_format_from_wave(const WaveFormatFields& wave);

}  // namespace corvel

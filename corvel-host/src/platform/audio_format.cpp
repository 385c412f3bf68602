#include "platform/audio_format.h"

namespace corvel {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return "F32";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24Packed: return "I24Packed";
    case SampleFormat::I24In32: return "I24In32";
    case SampleFormat::I32: return "I32";
  }
  return "F32";
}

MixFormat mix_format_from_wave(const WaveFormatFields& wave) {
  const bool extensible = wave.format_tag == WAVE_TAG_EXTENSIBLE;
  MixFormat mix;
  mix.sample_rate = wave.samples_per_sec;
  mix.channels = wave.channels;
  mix.block_align = wave.block_align;
  mix.bytes_per_sample = wave.block_align / (wave.channels == 0 ? 1U : wave.channels);
  mix.channel_mask = extensible ? wave.channel_mask : 0;
  const bool is_float =
      wave.format_tag == WAVE_TAG_IEEE_FLOAT || (extensible && wave.sub_format_data1 == WAVE_TAG_IEEE_FLOAT);
  const std::uint16_t valid_bits = extensible ? wave.valid_bits_per_sample : wave.bits_per_sample;
  if (is_float) {
    mix.format = SampleFormat::F32;
  } else if (mix.bytes_per_sample == 3) {
    mix.format = SampleFormat::I24Packed;
  } else if (mix.bytes_per_sample == 4) {
    mix.format = valid_bits == 24 ? SampleFormat::I24In32 : SampleFormat::I32;
  } else {
    mix.format = SampleFormat::I16;
  }
  return mix;
}

}  // namespace corvel

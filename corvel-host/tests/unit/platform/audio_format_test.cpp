#include "platform/audio_format.h"

#include <gtest/gtest.h>

#include "platform/system_error.h"

namespace corvel {
namespace {

struct WaveCase {
  const char* name;
  WaveFormatFields wave;
  SampleFormat format;
  std::uint32_t bytes_per_sample;
  std::uint32_t mask;
};

TEST(MixFormat, ChosenFromTheWaveFields) {
  const std::vector<WaveCase> cases = {
      {"float tag", {3, 2, 48000, 8, 32, 0, 0, 0}, SampleFormat::F32, 4, 0},
      {"extensible float", {0xFFFE, 2, 48000, 8, 32, 32, 0x3, 3}, SampleFormat::F32, 4, 0x3},
      {"extensible float 5.1", {0xFFFE, 6, 48000, 24, 32, 32, 0x3F, 3}, SampleFormat::F32, 4, 0x3F},
      {"pcm 16", {1, 2, 44100, 4, 16, 0, 0, 0}, SampleFormat::I16, 2, 0},
      {"pcm 24 packed", {1, 2, 48000, 6, 24, 0, 0, 0}, SampleFormat::I24Packed, 3, 0},
      {"extensible 24 in 32", {0xFFFE, 2, 48000, 8, 32, 24, 0x3, 1}, SampleFormat::I24In32, 4, 0x3},
      {"plain 24 in 32 uses bits per sample", {1, 2, 48000, 8, 24, 0, 0, 0}, SampleFormat::I24In32, 4, 0},
      {"extensible 32 valid bits", {0xFFFE, 2, 48000, 8, 24, 32, 0x3, 1}, SampleFormat::I32, 4, 0x3},
      {"pcm 32", {1, 2, 48000, 8, 32, 0, 0, 0}, SampleFormat::I32, 4, 0},
      {"mask ignored without extensible", {1, 2, 48000, 4, 16, 0, 0x3, 0}, SampleFormat::I16, 2, 0},
      {"zero channels count as one", {1, 0, 48000, 4, 32, 0, 0, 0}, SampleFormat::I32, 4, 0},
      {"8-bit falls to I16", {1, 1, 8000, 1, 8, 0, 0, 0}, SampleFormat::I16, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MixFormat mix = mix_format_from_wave(c.wave);
    EXPECT_EQ(mix.format, c.format);
    EXPECT_EQ(mix.bytes_per_sample, c.bytes_per_sample);
    EXPECT_EQ(mix.channel_mask, c.mask);
    EXPECT_EQ(mix.sample_rate, c.wave.samples_per_sec);
    EXPECT_EQ(mix.block_align, c.wave.block_align);
  }
}

TEST(SystemError, DebugAndDisplayTexts) {
  EXPECT_EQ(
      system_error_debug_text(0x88890004, "The audio endpoint device has been unplugged."),
      "Error { code: HRESULT(0x88890004), message: \"The audio endpoint device has been unplugged.\" }");
  EXPECT_EQ(system_error_debug_text(0x80004005, "say \"hi\"\\\n\x01"),
            "Error { code: HRESULT(0x80004005), message: \"say \\\"hi\\\"\\\\\\n\\u{1}\" }");
  EXPECT_EQ(system_error_display_text(0x8889000A, "Device in use"), "Device in use (0x8889000A)");
  EXPECT_EQ(system_error_display_text(0xB, ""), "0x0000000B");
}

}  // namespace
}  // namespace corvel

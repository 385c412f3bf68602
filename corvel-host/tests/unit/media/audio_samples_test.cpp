#include "media/audio_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/audio_lines.h"

namespace corvel {
namespace {

struct SampleCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t offset;
  std::uint32_t channel;
  std::uint32_t bytes_per_sample;
  SampleFormat format;
  float expected;
};

std::vector<std::uint8_t> float_bytes(float v) {
  std::vector<std::uint8_t> out(4);
  std::memcpy(out.data(), &v, 4);
  return out;
}

TEST(ReadSample, EveryFormat) {
  const std::vector<SampleCase> cases = {
      {"f32", float_bytes(-0.25F), 0, 0, 4, SampleFormat::F32, -0.25F},
      {"i16 half", {0x00, 0x40}, 0, 0, 2, SampleFormat::I16, 0.5F},
      {"i16 most negative", {0x00, 0x80}, 0, 0, 2, SampleFormat::I16, -1.0F},
      {"i16 minus one step", {0xFF, 0xFF}, 0, 0, 2, SampleFormat::I16, -0x1p-15F},
      {"i24 packed half", {0x00, 0x00, 0x40}, 0, 0, 3, SampleFormat::I24Packed, 0.5F},
      {"i24 packed sign", {0xFF, 0xFF, 0xFF}, 0, 0, 3, SampleFormat::I24Packed, -0x1p-23F},
      {"i24 packed most negative", {0x00, 0x00, 0x80}, 0, 0, 3, SampleFormat::I24Packed, -1.0F},
      {"i24 in 32 upper bytes", {0xFF, 0x00, 0x00, 0x40}, 0, 0, 4, SampleFormat::I24In32, 0.5F},
      {"i24 in 32 sign", {0x00, 0xFF, 0xFF, 0xFF}, 0, 0, 4, SampleFormat::I24In32, -0x1p-23F},
      {"i24 in 32 most negative", {0x00, 0x00, 0x00, 0x80}, 0, 0, 4, SampleFormat::I24In32, -1.0F},
      {"i32 half", {0x00, 0x00, 0x00, 0x40}, 0, 0, 4, SampleFormat::I32, 0.5F},
      {"i32 most negative", {0x00, 0x00, 0x00, 0x80}, 0, 0, 4, SampleFormat::I32, -1.0F},
      {"frame offset and channel",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xC0},
       8,
       1,
       2,
       SampleFormat::I16,
       -0.5F},
      {"past the end reads 0", {0x00, 0x40}, 0, 1, 2, SampleFormat::I16, 0.0F},
      {"partly past the end reads 0", {0x00, 0x00, 0x40}, 0, 0, 4, SampleFormat::I32, 0.0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_sample_f32(c.bytes, c.offset, c.channel, c.bytes_per_sample, c.format), c.expected);
  }
}

struct FoldCase {
  const char* name;
  std::vector<float> channels;
  std::uint32_t mask;
  float left;
  float right;
};

TEST(FoldToStereo, ChannelLayouts) {
  const float c = 0.5F * 0.7071068F;
  const std::vector<FoldCase> cases = {
      {"mono", {0.3F}, 0x4, 0.3F, 0.3F},
      {"stereo", {0.1F, -0.2F}, 0x3, 0.1F, -0.2F},
      {"5.1 folds the centre in",
       {0.2F, 0.4F, 0.5F, 0.9F, 0.9F, 0.9F},
       0x3F,
       (0.2F + c) * 0.5857864F,
       (0.4F + c) * 0.5857864F},
      {"more than 4 channels without mask",
       {0.2F, 0.4F, 0.5F, 0.9F, 0.9F},
       0,
       (0.2F + c) * 0.5857864F,
       (0.4F + c) * 0.5857864F},
      {"3 channels with centre", {0.2F, 0.4F, 0.5F}, 0x7, (0.2F + c) * 0.5857864F, (0.4F + c) * 0.5857864F},
      {"4 channels without centre", {0.1F, 0.2F, 0.9F, 0.9F}, 0x33, 0.1F, 0.2F},
      {"clamped", {1.5F, -2.0F}, 0x3, 1.0F, -1.0F},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    MixFormat mix;
    mix.channels = static_cast<std::uint16_t>(fc.channels.size());
    mix.bytes_per_sample = 4;
    mix.block_align = static_cast<std::uint16_t>(4 * fc.channels.size());
    mix.format = SampleFormat::F32;
    mix.channel_mask = fc.mask;
    std::vector<std::uint8_t> bytes(2 * mix.block_align);  // the frame sits second
    std::memcpy(bytes.data() + mix.block_align, fc.channels.data(), mix.block_align);
    const StereoFrame frame = fold_to_stereo(bytes, mix.block_align, mix);
    EXPECT_FLOAT_EQ(frame.left, fc.left);
    EXPECT_FLOAT_EQ(frame.right, fc.right);
  }
}

TEST(AudioLines, MixLineNamesFormatAndMask) {
  MixFormat mix{48000, 2, 8, 4, SampleFormat::F32, 0x3};
  EXPECT_EQ(audio_mix_line(mix), "audio: mix 48000Hz 2ch 4B/samp F32 mask=0x3 -> 48k/2ch/20ms Opus");
  mix = {44100, 6, 18, 3, SampleFormat::I24Packed, 0x3F};
  EXPECT_EQ(audio_mix_line(mix), "audio: mix 44100Hz 6ch 3B/samp I24Packed mask=0x3f -> 48k/2ch/20ms Opus");
  mix = {48000, 2, 8, 4, SampleFormat::I24In32, 0};
  EXPECT_EQ(audio_mix_line(mix), "audio: mix 48000Hz 2ch 4B/samp I24In32 mask=0x0 -> 48k/2ch/20ms Opus");
  EXPECT_EQ(audio_session_ended_line("Error { code: HRESULT(0x88890004), message: \"x\" }"),
            "audio: capture session ended (Error { code: HRESULT(0x88890004), message: \"x\" }); reopening "
            "in 400ms");
  EXPECT_EQ(first_opus_packet_line(187),
            "audio: first Opus packet (187 bytes) \xE2\x80\x94 encode pipeline live");
}

}  // namespace
}  // namespace corvel

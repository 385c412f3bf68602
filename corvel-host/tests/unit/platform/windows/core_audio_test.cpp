#include "platform/windows/core_audio_windows.h"

#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>

namespace corvel {
namespace {

WAVEFORMATEXTENSIBLE extensible(WORD channels, WORD container_bits, WORD valid_bits, DWORD mask, GUID sub) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = 48000;
  f.Format.wBitsPerSample = container_bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * container_bits / 8);
  f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
  f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  f.Samples.wValidBitsPerSample = valid_bits;
  f.dwChannelMask = mask;
  f.SubFormat = sub;
  return f;
}

TEST(WaveFormat, ExtensibleFloatSurround) {
  const auto f = extensible(6, 32, 32, KSAUDIO_SPEAKER_5POINT1, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  const MixFormat mix = mix_format_from_wave(wave_format_fields(&f.Format));
  EXPECT_EQ(mix.format, SampleFormat::F32);
  EXPECT_EQ(mix.channels, 6);
  EXPECT_EQ(mix.bytes_per_sample, 4U);
  EXPECT_EQ(mix.channel_mask, 0x3FU);
}

TEST(WaveFormat, ExtensiblePcm24In32) {
  const auto f = extensible(2, 32, 24, KSAUDIO_SPEAKER_STEREO, KSDATAFORMAT_SUBTYPE_PCM);
  const MixFormat mix = mix_format_from_wave(wave_format_fields(&f.Format));
  EXPECT_EQ(mix.format, SampleFormat::I24In32);
  EXPECT_EQ(mix.channel_mask, 0x3U);
}

TEST(WaveFormat, PlainPcmHasNoMask) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  const MixFormat mix = mix_format_from_wave(wave_format_fields(&f));
  EXPECT_EQ(mix.format, SampleFormat::I16);
  EXPECT_EQ(mix.sample_rate, 44100U);
  EXPECT_EQ(mix.channel_mask, 0U);
}

TEST(HresultText, SystemMessageWithoutTrailingLineEnd) {
  const std::string text = hresult_debug_text(E_INVALIDARG);
  EXPECT_EQ(text.rfind("Error { code: HRESULT(0x80070057), message: \"", 0), 0U) << text;
  EXPECT_TRUE(text.ends_with("\" }")) << text;
  EXPECT_EQ(text.find("\\r\\n"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string("Error { code: HRESULT(0x80070057), message: \"\" }").size()) << text;
}

}  // namespace
}  // namespace corvel

#include "media/opus_encode_thread.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/audio_packet_header.h"

namespace corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OpusPacketQueue, ThirteenthPacketDropsTheOldest) {
  OpusPacketQueue queue;
  for (std::uint8_t i = 1; i <= 13; ++i) queue.push(Bytes{i});
  const auto snapshot = queue.copy();
  ASSERT_EQ(snapshot.packets.size(), 12U);
  EXPECT_EQ(snapshot.packets.front(), Bytes{2});
  EXPECT_EQ(snapshot.packets.back(), Bytes{13});
  EXPECT_EQ(snapshot.sequence, 13U);
}

TEST(PcmChunkQueue, NinthChunkDropsTheOldest) {
  PcmChunkQueue queue(8);
  for (std::uint64_t i = 1; i <= 9; ++i) queue.push(PcmChunk{{}, i});
  EXPECT_EQ(queue.size(), 8U);
  EXPECT_EQ(queue.pop()->seq, 2U);
}

TEST(PcmChunkQueue, WaitPopWakesForAPushAndForAStop) {
  PcmChunkQueue queue(8);
  std::stop_source stop;
  std::optional<PcmChunk> got;
  std::thread waiter([&] { got = queue.wait_pop(stop.get_token()); });
  queue.push(PcmChunk{{}, 5});
  waiter.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->seq, 5U);

  std::thread stopped([&] { got = queue.wait_pop(stop.get_token()); });
  stop.request_stop();
  stopped.join();
  EXPECT_FALSE(got);
}

TEST(AudioPacketHeader, CarriesTheLow32BitsLittleEndian) {
  const std::vector<std::pair<std::uint64_t, std::array<std::uint8_t, 6>>> cases = {
      {1, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {0x12345678, {0x01, 0x00, 0x78, 0x56, 0x34, 0x12}},
      {0xFFFFFFFF, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x100000005, {0x01, 0x00, 0x05, 0x00, 0x00, 0x00}},
  };
  for (const auto& [seq, bytes] : cases) EXPECT_EQ(audio_packet_header(seq), bytes) << seq;
}

std::vector<float> tone_chunk(std::size_t index) {
  std::vector<float> out;
  for (std::size_t i = 0; i < 960; ++i) {
    const double t = static_cast<double>(index * 960 + i) / 48000.0;
    const auto v = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    out.insert(out.end(), {v, v});
  }
  return out;
}

TEST(OpusEncode, QueuesHeadedPacketsThatDecode) {
  PcmChunkQueue pcm(8);
  OpusPacketQueue opus;
  pcm.push(PcmChunk{tone_chunk(0), 1});
  pcm.push(PcmChunk{std::vector<float>(100, 0.0F), 2});  // malformed: dropped, its number missing
  pcm.push(PcmChunk{tone_chunk(1), 0x100000007});
  std::vector<std::string> lines;
  std::stop_source stop;
  AudioThreadEnv env{
      .now = [] { return std::chrono::steady_clock::time_point{}; },
      .sleep = [](std::chrono::milliseconds) {},
      .print_out = [&](std::string_view l) { lines.emplace_back(l); },
      .print_err = [](std::string_view) {},
      .stop = stop.get_token(),
  };
  stop.request_stop();  // it still encodes what is queued, then returns
  run_opus_encode(pcm, opus, env);

  const auto snapshot = opus.copy();
  ASSERT_EQ(snapshot.packets.size(), 2U);
  EXPECT_EQ(snapshot.sequence, 2U);
  const Bytes& first = snapshot.packets[0];
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), (Bytes{0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
  const Bytes& second = snapshot.packets[1];
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 6), (Bytes{0x01, 0x00, 0x07, 0x00, 0x00, 0x00}));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0], "audio: first Opus packet (" + std::to_string(first.size() - 6) +
                          " bytes) \xE2\x80\x94 encode pipeline live");

  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  ASSERT_EQ(error, OPUS_OK);
  for (const Bytes& packet : snapshot.packets) {
    ASSERT_LE(packet.size() - 6, 4000U);
    std::vector<float> pcm_out(2 * 960);
    EXPECT_EQ(opus_decode_float(decoder, packet.data() + 6, static_cast<opus_int32>(packet.size() - 6),
                                pcm_out.data(), 960, 0),
              960);
  }
  opus_decoder_destroy(decoder);
}

}  // namespace
}  // namespace corvel

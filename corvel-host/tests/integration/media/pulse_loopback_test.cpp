// Loopback capture and Opus encoding against a private PulseAudio daemon.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

#include "common/trim.h"
#include "support/audio_pipeline.h"
#include "support/pulse_server.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Chunk numbers the capture leaves out each time it opens the device again.
constexpr std::int64_t REOPEN_SKIP = 20;

// Every place where the chunk numbers run on by more than one plus the packets
// the test's reader came too late for: how much more. A slow reader alone
// leaves this empty.
std::vector<std::int64_t> unexplained_jumps(const test::AudioPipeline& pipeline) {
  std::vector<std::int64_t> jumps;
  for (std::size_t i = 1; i < pipeline.packets.size(); ++i) {
    const std::int64_t step = static_cast<std::int64_t>(test::packet_chunk_number(pipeline.packets[i])) -
                              static_cast<std::int64_t>(test::packet_chunk_number(pipeline.packets[i - 1]));
    const std::int64_t excess = step - 1 - static_cast<std::int64_t>(pipeline.missed_before[i]);
    if (excess != 0) jumps.push_back(excess);
  }
  return jumps;
}

double goertzel_power(std::span<const float> x, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / 48000.0;
  double s1 = 0.0, s2 = 0.0;
  for (float v : x) {
    const double s = v + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
}

// Left channel of every packet, decoded in order.
std::vector<float> decode_left(const std::vector<test::Packet>& packets) {
  test::PacketDecoder decoder;
  std::vector<float> left;
  for (const auto& p : packets) {
    const std::vector<float> frame = decoder.decode(p);
    for (std::size_t i = 0; i < frame.size(); i += 2) left.push_back(frame[i]);
  }
  return left;
}

void play_tone(const test::PulseServer& server, const std::string& sink, std::chrono::milliseconds length) {
  test::PulsePlayer player(server.server(), sink);
  const std::size_t blocks = static_cast<std::size_t>(length.count() / 10);
  for (std::size_t b = 0; b < blocks; ++b) player.write(test::sine_frames(1000.0, 0.5F, 480, b * 480));
}

// The strongest frequency, in 50 Hz steps, of 200 ms of sound 100 ms after its onset; 0 without sound.
double dominant_hz(const std::vector<test::Packet>& packets) {
  const std::vector<float> left = decode_left(packets);
  std::size_t onset = 0;
  while (onset < left.size() && std::abs(left[onset]) < 0.1F) ++onset;
  if (onset + 4800 + 9600 > left.size()) return 0.0;
  const std::span<const float> window(left.data() + onset + 4800, 9600);
  double best_hz = 0.0, best_power = -1.0;
  for (double hz = 200.0; hz <= 4000.0; hz += 50.0) {
    const double power = goertzel_power(window, hz);
    if (power > best_power) best_power = power, best_hz = hz;
  }
  return best_hz;
}

TEST(PulseLoopback, ToneComesOutAsNumberedOpusPackets) {
  test::PulseServer server;
  test::AudioPipeline pipeline;
  std::thread tone([&] { play_tone(server, "test_sink", 1200ms); });
  pipeline.collect([&] { return pipeline.packets.size() >= 60; }, 10s);
  tone.join();

  const auto out = pipeline.out_lines();
  ASSERT_GE(out.size(), 2U);
  EXPECT_EQ(out[0].text, "audio: mix 48000Hz 2ch 2B/samp I16 mask=0x3 -> 48k/2ch/20ms Opus");
  EXPECT_EQ(out[1].text.rfind("audio: first Opus packet (", 0), 0U);
  EXPECT_TRUE(pipeline.err_lines().empty());

  ASSERT_GE(pipeline.packets.size(), 60U);
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < pipeline.packets.size(); ++i) {
    const auto& p = pipeline.packets[i];
    ASSERT_GT(p.size(), 6U);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[1], 0x00);
    number += 1 + pipeline.missed_before[i];
    EXPECT_EQ(test::packet_chunk_number(p), number) << "packet " << i;
  }

  EXPECT_EQ(dominant_hz(pipeline.packets), 1000.0);
}

TEST(PulseLoopback, LostServerRepeatsTheFailureAndCaptureResumes) {
  test::PulseServer server;
  test::AudioPipeline pipeline;
  pipeline.collect([&] { return pipeline.packets.size() >= 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), 5U);

  server.kill();
  test::eventually([&] { return pipeline.err_lines().size() >= 3; });
  const auto failures = pipeline.err_lines();
  ASSERT_GE(failures.size(), 3U);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_EQ(failures[i].text.rfind("audio: capture session ended (Error { code: HRESULT(0x", 0), 0U)
        << failures[i].text;
    EXPECT_TRUE(failures[i].text.ends_with("); reopening in 400ms"));
    if (i > 0) {
      EXPECT_GE(failures[i].at - failures[i - 1].at, 395ms);
    }
  }

  server.restart();
  const std::size_t before = pipeline.packets.size();
  pipeline.collect([&] { return pipeline.packets.size() >= before + 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), before + 5);
  EXPECT_EQ(pipeline.out_lines().size(), 3U);  // A1, first packet, A1 again

  // Numbers run on by one, except for one jump of 20 per failed session.
  const auto failed_sessions = static_cast<std::int64_t>(pipeline.err_lines().size());
  EXPECT_EQ(unexplained_jumps(pipeline), std::vector<std::int64_t>{REOPEN_SKIP * failed_sessions});
}

struct SinkCase {
  std::vector<std::string> sink_args;
  const char* mix_line;
};

TEST(PulseLoopback, EverySinkFormatCarriesTheTone) {
  const std::vector<SinkCase> cases = {
      {{"format=s24le", "rate=44100", "channels=2"},
       "audio: mix 44100Hz 2ch 3B/samp I24Packed mask=0x3 -> 48k/2ch/20ms Opus"},
      {{"format=s24-32le", "rate=48000", "channels=2"},
       "audio: mix 48000Hz 2ch 4B/samp I24In32 mask=0x3 -> 48k/2ch/20ms Opus"},
      {{"format=s32le", "rate=96000", "channels=2"},
       "audio: mix 96000Hz 2ch 4B/samp I32 mask=0x3 -> 48k/2ch/20ms Opus"},
      {{"format=float32le", "rate=48000", "channels=6",
        "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe"},
       "audio: mix 48000Hz 6ch 4B/samp F32 mask=0x3f -> 48k/2ch/20ms Opus"},
      {{"format=u8", "rate=48000", "channels=1"},
       "audio: mix 48000Hz 1ch 4B/samp F32 mask=0x4 -> 48k/2ch/20ms Opus"},
  };
  test::PulseServer server;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SinkCase& c = cases[i];
    SCOPED_TRACE(c.mix_line);
    const std::string sink = "sink" + std::to_string(i);
    std::vector<std::string> load{"load-module", "module-null-sink", "sink_name=" + sink};
    load.insert(load.end(), c.sink_args.begin(), c.sink_args.end());
    ASSERT_EQ(server.pactl(load).exit_code, 0);
    ASSERT_EQ(server.pactl({"set-default-sink", sink}).exit_code, 0);
    test::AudioPipeline pipeline;
    // The sink may follow a player's rate when it starts, so the mix line comes first.
    pipeline.collect([&] { return !pipeline.out_lines().empty(); }, 10s);
    ASSERT_FALSE(pipeline.out_lines().empty());
    EXPECT_EQ(pipeline.out_lines()[0].text, c.mix_line);
    std::thread tone([&] { play_tone(server, sink, 700ms); });
    pipeline.collect([&] { return pipeline.packets.size() >= 35; }, 10s);
    tone.join();
    EXPECT_EQ(dominant_hz(pipeline.packets), 1000.0);
  }
}

TEST(PulseLoopback, RemovedSinkIsAFailureThenTheNewDefaultIsCaptured) {
  test::PulseServer server;
  const auto loaded = server.pactl({"load-module", "module-null-sink", "sink_name=removable"});
  ASSERT_EQ(loaded.exit_code, 0);
  ASSERT_EQ(server.pactl({"set-default-sink", "removable"}).exit_code, 0);
  test::AudioPipeline pipeline;
  pipeline.collect([&] { return pipeline.packets.size() >= 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), 5U);

  const std::string module(trim_unicode_space(loaded.out));
  ASSERT_EQ(server.pactl({"unload-module", module}).exit_code, 0);
  pipeline.collect([&] { return pipeline.out_lines().size() >= 3; }, 10s);  // opened again
  const std::size_t before = pipeline.packets.size();
  pipeline.collect([&] { return pipeline.packets.size() >= before + 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), before + 5);
  // The stream's end and the new default reach the client in either order: a failed
  // session, or a silent re-open on the new default; once, either way.
  const auto errors = pipeline.err_lines();
  ASSERT_LE(errors.size(), 1U);
  for (const auto& e : errors) {
    EXPECT_EQ(
        e.text,
        "audio: capture session ended (Error { code: HRESULT(0x0000000C), message: \"Entity killed\" }); "
        "reopening in 400ms");
  }
  EXPECT_EQ(pipeline.out_lines().size(), 3U);
  // One reopen, so one jump of its size; a reader that fell behind explains the rest.
  EXPECT_EQ(unexplained_jumps(pipeline), std::vector<std::int64_t>{REOPEN_SKIP});
}

TEST(PulseLoopback, DefaultSinkSwitchReopensWithoutFailure) {
  test::PulseServer server;
  test::AudioPipeline pipeline;
  pipeline.collect([&] { return pipeline.packets.size() >= 5; }, 10s);
  ASSERT_EQ(
      server.pactl({"load-module", "module-null-sink", "sink_name=other_sink", "rate=44100", "channels=1"})
          .exit_code,
      0);
  ASSERT_EQ(server.pactl({"set-default-sink", "other_sink"}).exit_code, 0);
  test::eventually([&] { return pipeline.out_lines().size() >= 3; });
  const auto out = pipeline.out_lines();
  ASSERT_EQ(out.size(), 3U);
  EXPECT_EQ(out[2].text, "audio: mix 44100Hz 1ch 2B/samp I16 mask=0x4 -> 48k/2ch/20ms Opus");
  EXPECT_TRUE(pipeline.err_lines().empty());
  const std::size_t before = pipeline.packets.size();
  pipeline.collect([&] { return pipeline.packets.size() >= before + 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), before + 5);
}

TEST(PulseLoopback, PauseCorksTheStreamAndResumeContinuesTheNumbers) {
  test::PulseServer server;
  test::AudioPipeline pipeline;
  pipeline.collect([&] { return pipeline.packets.size() >= 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), 5U);

  pipeline.set_wanted(false);
  EXPECT_TRUE(test::eventually(
      [&] {
        return server.pactl({"list", "source-outputs"}).out.find("Corked: yes") != std::string::npos;
      },
      10s, 50ms));
  pipeline.collect([] { return false; }, 300ms);  // what was queued before the pause drains
  const std::size_t before = pipeline.packets.size();
  pipeline.collect([] { return false; }, 300ms);
  EXPECT_EQ(pipeline.packets.size(), before);

  pipeline.set_wanted(true);
  pipeline.collect([&] { return pipeline.packets.size() >= before + 5; }, 10s);
  ASSERT_GE(pipeline.packets.size(), before + 5);
  EXPECT_EQ(unexplained_jumps(pipeline), std::vector<std::int64_t>{});
  EXPECT_EQ(pipeline.out_lines().size(), 2U);  // still the first open
  EXPECT_TRUE(pipeline.err_lines().empty());
}

}  // namespace
}  // namespace corvel

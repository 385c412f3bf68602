// The capture loop against a scripted loopback client and a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "media/wasapi_loopback_thread.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Step {
  enum Kind { Packet, FailGetBuffer, SetWanted, SwitchDefault } kind = Packet;
  std::uint32_t frames = 0;
  std::uint64_t position = 0;
  bool discontinuity = false;
  bool silent = false;
  float value = 0.0F;
  std::string id{};
  bool wanted = true;
};

Step packet(std::uint32_t frames, std::uint64_t position, float value, bool discontinuity = false) {
  return Step{.frames = frames, .position = position, .discontinuity = discontinuity, .value = value};
}

struct Open {
  bool fail_activate = false;
  std::optional<std::string> id = "speakers";
  MixFormat mix{48000, 2, 8, 4, SampleFormat::F32, 0x3};
  std::deque<Step> steps{};
};

struct Line {
  Clock::duration at;
  std::string text;
};

// The audio system the fake clients share with the test.
struct FakeAudio {
  std::deque<Open> opens;
  std::optional<std::string> default_id = "speakers";
  std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(true);
  int clients = 0;
  int starts = 0;
  int stops = 0;
};

class FakeClient final : public AudioLoopbackClient {
 public:
  explicit FakeClient(FakeAudio& audio) : audio_(audio) {
    ++audio_.clients;
    if (!audio_.opens.empty()) {
      open_ = std::move(audio_.opens.front());
      audio_.opens.pop_front();
    }
  }
  Result<LoopbackDevice> activate_default_device() override {
    if (open_.fail_activate)
      return fail("Error { code: HRESULT(0x80070490), message: \"Element not found.\" }");
    return LoopbackDevice{open_.id, open_.mix};
  }
  Result<void> initialize() override { return {}; }
  Result<std::optional<std::string>> default_device_id() override { return audio_.default_id; }
  Result<void> start() override {
    ++audio_.starts;
    return {};
  }
  void stop() override { ++audio_.stops; }
  Result<std::uint32_t> next_packet_size() override {
    while (!open_.steps.empty()) {
      Step& s = open_.steps.front();
      if (s.kind == Step::SetWanted) {
        audio_.wanted->store(s.wanted);
      } else if (s.kind == Step::SwitchDefault) {
        audio_.default_id = s.id;
      } else {
        return s.kind == Step::FailGetBuffer ? 480U : s.frames;
      }
      open_.steps.pop_front();
      if (!audio_.wanted->load()) return 0U;  // an empty read notices the pause at once
    }
    return 0U;
  }
  Result<LoopbackPacket> get_buffer() override {
    Step s = open_.steps.front();
    open_.steps.pop_front();
    if (s.kind == Step::FailGetBuffer)
      return fail("Error { code: HRESULT(0x88890004), message: \"unplugged\" }");
    data_.assign(static_cast<std::size_t>(s.frames) * 2, s.value);
    LoopbackPacket p;
    p.data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data_.data()),
                                           data_.size() * sizeof(float));
    p.frames = s.frames;
    p.discontinuity = s.discontinuity;
    p.silent = s.silent;
    p.device_position = s.position;
    return p;
  }
  Result<void> release_buffer(std::uint32_t) override { return {}; }

 private:
  FakeAudio& audio_;
  Open open_;
  std::vector<float> data_;
};

// Runs the loop on fake time until `limit` has passed.
struct Harness {
  FakeAudio audio;
  std::shared_ptr<PcmChunkQueue> queue = std::make_shared<PcmChunkQueue>(1000);
  Clock::time_point now{};
  std::vector<Line> out;
  std::vector<Line> err;
  std::vector<std::pair<Clock::duration, bool>> wanted_at;  // audio_wanted changes on the fake clock

  void run(Clock::duration limit) {
    std::stop_source stop;
    AudioThreadEnv env{
        .now = [&] { return now; },
        .sleep =
            [&](std::chrono::milliseconds d) {
              now += d;
              for (const auto& [at, wanted] : wanted_at)
                if (now.time_since_epoch() >= at && now.time_since_epoch() - d < at)
                  audio.wanted->store(wanted);
              if (now.time_since_epoch() >= limit) stop.request_stop();
            },
        .print_out =
            [&](std::string_view l) {
              out.push_back({now.time_since_epoch(), std::string(l)});
            },
        .print_err =
            [&](std::string_view l) {
              err.push_back({now.time_since_epoch(), std::string(l)});
            },
        .stop = stop.get_token(),
    };
    run_loopback_capture(
        audio.wanted, queue, [&] { return std::make_unique<FakeClient>(audio); }, env);
  }

  std::vector<PcmChunk> chunks() {
    std::vector<PcmChunk> all;
    while (auto c = queue->pop()) all.push_back(std::move(*c));
    return all;
  }
};

std::vector<std::uint64_t> seqs(const std::vector<PcmChunk>& chunks) {
  std::vector<std::uint64_t> out;
  for (const auto& c : chunks) out.push_back(c.seq);
  return out;
}

TEST(LoopbackCapture, StereoFloatAt48kIsCutIntoNumberedChunks) {
  Harness h;
  h.audio.opens.push_back(
      Open{.steps = {packet(480, 0, 0.25F), packet(1440, 480, -0.5F), packet(960, 1920, 0.125F)}});
  h.run(500ms);
  ASSERT_EQ(h.out.size(), 1U);
  EXPECT_EQ(h.out[0].text, "audio: mix 48000Hz 2ch 4B/samp F32 mask=0x3 -> 48k/2ch/20ms Opus");
  EXPECT_TRUE(h.err.empty());
  const auto chunks = h.chunks();
  ASSERT_EQ(seqs(chunks), (std::vector<std::uint64_t>{1, 2, 3}));
  for (const auto& c : chunks) ASSERT_EQ(c.samples.size(), PCM_CHUNK_FLOATS);
  // No resampling at 48 kHz: the first chunk is 480 frames of 0.25 then 480 of -0.5.
  EXPECT_EQ(chunks[0].samples[959], 0.25F);
  EXPECT_EQ(chunks[0].samples[960], -0.5F);
  EXPECT_EQ(chunks[2].samples[0], 0.125F);
  EXPECT_EQ(h.audio.starts, 1);
}

TEST(LoopbackCapture, SilentPacketsGiveZeros) {
  Harness h;
  Step silent = packet(960, 0, 0.75F);
  silent.silent = true;
  h.audio.opens.push_back(Open{.steps = {silent}});
  h.run(200ms);
  const auto chunks = h.chunks();
  ASSERT_EQ(chunks.size(), 1U);
  EXPECT_EQ(chunks[0].samples, std::vector<float>(PCM_CHUNK_FLOATS, 0.0F));
}

struct GapCase {
  const char* name;
  std::uint64_t beyond;  // frames past the expected position
  bool discontinuity;
  std::uint64_t skipped;
};

TEST(LoopbackCapture, GapsSkipChunkNumbers) {
  const std::vector<GapCase> cases = {
      {"4,800 frames skip 5", 4800, true, 5},
      {"200,000 frames skip at most 50", 200000, true, 50},
      {"under half a chunk skips none", 400, true, 0},
      {"a jump without the flag skips none", 4800, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Half a chunk before the gap is dropped with the gap.
    h.audio.opens.push_back(Open{.steps = {packet(960, 0, 0.1F), packet(480, 960, 0.2F),
                                           packet(960, 1440 + c.beyond, 0.3F, c.discontinuity)}});
    h.run(300ms);
    const auto chunks = h.chunks();
    ASSERT_EQ(chunks.size(), 2U);
    EXPECT_EQ(chunks[1].seq, 2 + c.skipped);
    EXPECT_EQ(chunks[1].samples[0], c.skipped > 0 ? 0.3F : 0.2F);
  }
}

TEST(LoopbackCapture, GetBufferFailureReopensAfter400msTwentyNumbersOn) {
  Harness h;
  h.audio.opens.push_back(Open{.steps = {packet(960, 0, 0.1F), Step{.kind = Step::FailGetBuffer}}});
  h.audio.opens.push_back(Open{.steps = {packet(960, 0, 0.2F)}});
  h.run(1s);
  ASSERT_EQ(h.err.size(), 1U);
  EXPECT_EQ(h.err[0].text,
            "audio: capture session ended (Error { code: HRESULT(0x88890004), message: \"unplugged\" }); "
            "reopening in 400ms");
  ASSERT_EQ(h.out.size(), 2U);
  EXPECT_EQ(h.out[1].at - h.err[0].at, 400ms);
  EXPECT_EQ(seqs(h.chunks()), (std::vector<std::uint64_t>{1, 22}));
  EXPECT_EQ(h.audio.clients, 2);
}

TEST(LoopbackCapture, WithoutDeviceTheFailureRepeatsEvery400ms) {
  Harness h;
  for (int i = 0; i < 5; ++i) h.audio.opens.push_back(Open{.fail_activate = true});
  h.audio.opens.push_back(Open{.steps = {packet(960, 0, 0.1F)}});
  h.run(3s);
  ASSERT_EQ(h.err.size(), 5U);
  for (std::size_t i = 1; i < h.err.size(); ++i) EXPECT_EQ(h.err[i].at - h.err[i - 1].at, 400ms);
  EXPECT_EQ(seqs(h.chunks()), (std::vector<std::uint64_t>{101}));
}

TEST(LoopbackCapture, DefaultDeviceChangeReopensSilently) {
  Harness h;
  h.audio.opens.push_back(
      Open{.steps = {packet(960, 0, 0.1F), Step{.kind = Step::SwitchDefault, .id = "headphones"}}});
  h.audio.opens.push_back(Open{.id = "headphones", .steps = {packet(960, 0, 0.2F)}});
  h.run(3s);
  EXPECT_TRUE(h.err.empty());
  ASSERT_EQ(h.out.size(), 2U);
  EXPECT_EQ(h.out[1].text, h.out[0].text);
  EXPECT_LE(h.out[1].at, 1100ms);  // within about a second of the switch
  EXPECT_EQ(h.audio.stops, 1);
  EXPECT_EQ(seqs(h.chunks()), (std::vector<std::uint64_t>{1, 22}));
}

struct DeviceIdCase {
  const char* name;
  std::optional<std::string> kept;
  std::optional<std::string> read;
  bool changed;
};

TEST(LoopbackCapture, DeviceCheckComparesIdentifiers) {
  const std::vector<DeviceIdCase> cases = {
      {"same", "speakers", "speakers", false},
      {"other", "speakers", "headphones", true},
      {"unreadable while one was kept", "speakers", std::nullopt, true},
      {"unreadable twice", std::nullopt, std::nullopt, false},
      {"readable after none", std::nullopt, "speakers", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.audio.default_id = c.read;
    h.audio.opens.push_back(Open{.id = c.kept});
    h.audio.opens.push_back(Open{.id = c.read});
    h.run(1500ms);
    EXPECT_EQ(h.audio.clients, c.changed ? 2 : 1);
    EXPECT_TRUE(h.err.empty());
  }
}

TEST(LoopbackCapture, WaitsUntilSomebodyWantsSound) {
  Harness h;
  h.audio.wanted->store(false);
  h.wanted_at = {{300ms, true}};
  h.audio.opens.push_back(Open{.steps = {packet(960, 0, 0.1F)}});
  h.run(800ms);
  ASSERT_EQ(h.out.size(), 1U);
  EXPECT_GE(h.out[0].at, 300ms);
  EXPECT_EQ(seqs(h.chunks()), (std::vector<std::uint64_t>{1}));
}

TEST(LoopbackCapture, PauseStopsTheClientAndResumeStartsItAgain) {
  Harness h;
  h.wanted_at = {{1000ms, true}};
  h.audio.opens.push_back(
      Open{.steps = {packet(960, 0, 0.1F), packet(480, 960, 0.2F),
                     Step{.kind = Step::SetWanted, .wanted = false}, packet(960, 50000, 0.3F, true)}});
  h.run(2s);
  EXPECT_EQ(h.audio.stops, 1);
  EXPECT_EQ(h.audio.starts, 2);
  EXPECT_EQ(h.out.size(), 1U);  // the same open continues
  // The half chunk from before the pause is gone; the jump across the pause is no gap.
  const auto chunks = h.chunks();
  ASSERT_EQ(seqs(chunks), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(chunks[1].samples[0], 0.3F);
}

}  // namespace
}  // namespace corvel

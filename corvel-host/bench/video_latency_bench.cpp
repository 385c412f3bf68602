// From a screen change to the first published H.264 frame that shows it, at
// 960 x 540 through the real capture thread, encoder loop and software encoder
// (goal: median at most 20 ms).
//
// "Shows it": every published frame is decoded in order with OpenH264's
// decoder, and a frame counts once all sample points of its picture are
// within a few levels of the new colour. Consecutive colours differ by far
// more than that in some component, so a frame still showing the old screen,
// or half of it, never counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "codec/i420.h"
#include "core/thread_stop.h"
#include "media/capture_thread.h"
#include "media/encoder_thread.h"
#include "media/sw_encoder.h"
#include "platform/parallel_rows.h"

#if __has_include("support/xvfb.h")
#include <wels/codec_api.h>

#include "support/x_painter.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;
constexpr int CHANGES = 30;
constexpr int TOLERANCE = 10;
constexpr auto CHANGE_TIMEOUT = 500ms;
constexpr auto SETTLE = 30ms;  // between changes, so each starts from an idle pipeline
// Consecutive entries differ by at least 25 levels in some of Y, U, V.
constexpr std::array<std::uint32_t, 8> COLOURS = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                                  0x000000, 0xFFFF00, 0x00FFFF, 0xFF00FF};

struct Yuv {
  int y = 0;
  int u = 0;
  int v = 0;
};

// What the software encoder's own conversion makes of 0xRRGGBB.
Yuv expected_yuv(std::uint32_t rgb) {
  const std::uint32_t pixel = corvel::test::bgra_of(rgb);
  std::vector<std::uint8_t> bgra(2 * 2 * 4);
  for (std::size_t i = 0; i < 4; ++i) std::memcpy(bgra.data() + i * 4, &pixel, 4);
  corvel::I420Picture picture(2, 2);
  corvel::bgra_to_i420(bgra.data(), 2, picture, corvel::parallel_rows);
  return {picture.y[0], picture.u[0], picture.v[0]};
}

class Decoder {
 public:
  Decoder() {
    if (WelsCreateDecoder(&decoder_) != 0) std::abort();
    int quiet = WELS_LOG_QUIET;
    decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam param;
    std::memset(&param, 0, sizeof(param));
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    if (decoder_->Initialize(&param) != 0) std::abort();
  }
  ~Decoder() {
    decoder_->Uninitialize();
    WelsDestroyDecoder(decoder_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // True when the frame decodes to a picture whose sample points all show `want`.
  bool shows(const corvel::Bytes& frame, Yuv want) {
    unsigned char* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof(info));
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(frame.data(), static_cast<int>(frame.size()), planes, &info);
    if (state != dsErrorFree || info.iBufferStatus != 1) return false;
    const SSysMEMBuffer& buffer = info.UsrData.sSystemBuffer;
    const int w = buffer.iWidth;
    const int h = buffer.iHeight;
    const std::array<std::array<int, 2>, 5> points = {
        {{4, 4}, {w - 5, 4}, {w / 2, h / 2}, {4, h - 5}, {w - 5, h - 5}}};
    for (const auto& [x, y] : points) {
      const int luma = planes[0][y * buffer.iStride[0] + x];
      const int chroma = (y / 2) * buffer.iStride[1] + x / 2;
      if (std::abs(luma - want.y) > TOLERANCE || std::abs(planes[1][chroma] - want.u) > TOLERANCE ||
          std::abs(planes[2][chroma] - want.v) > TOLERANCE) {
        return false;
      }
    }
    return true;
  }

 private:
  ISVCDecoder* decoder_ = nullptr;
};

// The private server (one plain 1920 x 1080 screen) and the pipeline on it,
// started once; their threads run until the process ends.
struct Pipeline {
  std::unique_ptr<corvel::test::Xvfb> server;
  std::unique_ptr<corvel::test::XPainter> painter;
  std::shared_ptr<corvel::EncodedVideoSlot> encoded = std::make_shared<corvel::EncodedVideoSlot>();
  std::shared_ptr<std::atomic<bool>> keyframe_request = std::make_shared<std::atomic<bool>>(false);
};

std::atomic<bool> pipeline_started{false};

Pipeline& pipeline() {
  static Pipeline p = [] {
    pipeline_started = true;
    Pipeline made;
    made.server = std::make_unique<corvel::test::Xvfb>(false, SCREEN_WIDTH, SCREEN_HEIGHT);
    setenv("DISPLAY", made.server->display().c_str(), 1);
    made.painter = std::make_unique<corvel::test::XPainter>(made.server->display());
    made.painter->fill(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, COLOURS.back());

    corvel::EncoderShared shared{std::make_shared<corvel::JpegLatest>(),
                                 made.encoded,
                                 made.keyframe_request,
                                 std::make_shared<std::atomic<bool>>(false),
                                 std::make_shared<std::atomic<std::size_t>>(0),
                                 std::make_shared<std::atomic<std::uint32_t>>(3'000'000)};
    corvel::VideoPipelineEnvironment parts;
    parts.create_hw_encoder = []() -> corvel::Result<std::unique_ptr<corvel::VideoEncoder>> {
      return nullptr;
    };
    parts.create_sw_encoder = [] {
      return std::unique_ptr<corvel::VideoEncoder>(corvel::create_software_encoder());
    };
    parts.start_capture = [](auto display, auto keyframe, auto slot, std::uint32_t divisor) {
      if (!corvel::spawn_thread("capture",
                                [=] { corvel::capture_thread(display, keyframe, slot, divisor); })) {
        std::abort();
      }
    };
    parts.now = [] { return Clock::now(); };
    if (!corvel::spawn_thread("encoder", [shared, parts] {
          corvel::EncoderLoop loop = corvel::start_video_pipeline(shared, parts);
          for (;;) loop.pass();
        })) {
      std::abort();
    }
    return made;
  }();
  return p;
}

// Follows the slot frame by frame, feeding the decoder every access unit in order.
class Follower {
 public:
  explicit Follower(corvel::EncodedVideoSlot& slot) : slot_(slot) {}

  // Waits for frames until one shows `want` (its arrival time) or the time runs out.
  // A frame missed between two polls breaks the decoder's references: then
  // it asks for a keyframe, gives nothing (the change's time would include
  // the gap) and resynchronises on the next keyframe.
  std::optional<Clock::time_point> wait_for(Yuv want, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      const std::uint64_t generation = slot_.generation();
      if (generation == fed_) {
        // Short enough not to blur the arrival time, long enough to leave the encoder its processors.
        std::this_thread::sleep_for(100us);
        continue;
      }
      const Clock::time_point arrived = Clock::now();
      corvel::EncodedVideoSlot::Snapshot frame = slot_.copy();
      const bool in_order = frame.generation == fed_ + 1 || frame.keyframe;
      fed_ = frame.generation;
      if (!in_order) {
        resync_ = true;
        pipeline().keyframe_request->store(true);
        return std::nullopt;
      }
      if (frame.keyframe) resync_ = false;
      if (resync_) continue;
      if (decoder_.shows(frame.data, want)) return arrived;
    }
    return std::nullopt;
  }

 private:
  corvel::EncodedVideoSlot& slot_;
  Decoder decoder_;
  std::uint64_t fed_ = 0;
  bool resync_ = true;  // the first frame decoded is a keyframe
};

std::vector<double>& latencies_ms() {
  static std::vector<double> values;
  return values;
}

void BM_ScreenChangeToEncodedFrame(benchmark::State& state) {
  Pipeline& p = pipeline();
  Follower follower(*p.encoded);
  // Up and decoding: a keyframe shows the starting colour.
  p.keyframe_request->store(true);
  if (!follower.wait_for(expected_yuv(COLOURS.back()), Clock::now() + 10s)) {
    state.SkipWithError("the pipeline published no picture of the screen");
    return;
  }
  std::size_t next = 0;
  int retries = 0;
  for (auto _ : state) {
    std::optional<Clock::time_point> shown;
    Clock::time_point changed;
    while (!shown) {
      std::this_thread::sleep_for(SETTLE);
      const std::uint32_t colour = COLOURS[next];
      next = (next + 1) % COLOURS.size();
      changed = Clock::now();
      p.painter->fill(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, colour);
      shown = follower.wait_for(expected_yuv(colour), changed + CHANGE_TIMEOUT);
      if (!shown && ++retries > 5) {
        state.SkipWithError("changes did not reach the encoded frames");
        return;
      }
    }
    const std::chrono::duration<double> latency = *shown - changed;
    state.SetIterationTime(latency.count());
    latencies_ms().push_back(latency.count() * 1000.0);
  }
  state.counters["retried"] = retries;
}
BENCHMARK(BM_ScreenChangeToEncodedFrame)->Iterations(CHANGES)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_latency() {
  std::vector<double> values = latencies_ms();
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  const auto at = [&](double fraction) {
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
  };
  std::printf("screen change to encoded frame, %zu changes: median %.1f ms (goal <= 20 ms), p95 %.1f ms\n",
              values.size(), at(0.5), at(0.95));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_latency();
  std::fflush(nullptr);
  // The pipeline's threads never end: stop the X server, then leave without
  // running the destructors those threads still use.
  if (pipeline_started) {
    pipeline().painter.reset();
    pipeline().server.reset();
  }
  std::_Exit(0);
}

#else
BENCHMARK_MAIN();
#endif

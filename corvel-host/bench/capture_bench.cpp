// Capture of one 1920x1080 monitor through shared memory, against a plain
// memcpy of the same bytes (goal: at most twice the memcpy).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/capture.h"

#if __has_include("support/xvfb.h")
#include "support/x_painter.h"
#include "support/xvfb.h"

namespace {

constexpr std::size_t FRAME_BYTES = 1920 * 1080 * 4;

// One private server for the whole run; monitor A is 1920x1080.
const corvel::test::Xvfb& server() {
  static corvel::test::Xvfb x;
  static bool exported = setenv("DISPLAY", x.display().c_str(), 1) == 0;
  (void)exported;
  return x;
}

void BM_CaptureChangedMonitorShm(benchmark::State& state) {
  corvel::test::XPainter painter(server().display());
  auto opened = corvel::open_capture_output(corvel::CaptureOutputs::list, 0);
  std::unique_ptr<corvel::Capturer> capturer = opened ? std::move(*opened) : nullptr;
  if (!capturer) {
    state.SkipWithError("no capturer");
    return;
  }
  std::uint32_t colour = 0;
  for (auto _ : state) {
    // A change inside the monitor, so every pass copies a new image.
    state.PauseTiming();
    ++colour;
    painter.fill(static_cast<int>(colour % 1900), 500, 1, 1, colour);
    state.ResumeTiming();
    for (;;) {
      corvel::FrameOutcome outcome = capturer->next_frame();
      if (auto* image = std::get_if<corvel::CaptureImage>(&outcome)) {
        benchmark::DoNotOptimize(image->data[image->length - 1]);
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_CaptureChangedMonitorShm)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<std::uint8_t> from(FRAME_BYTES, 1);
  std::vector<std::uint8_t> to(FRAME_BYTES);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), FRAME_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
#endif

BENCHMARK_MAIN();

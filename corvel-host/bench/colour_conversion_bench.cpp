// BGRA to NV12 / I420 at 1920 x 1080: ours (one thread and the pool) beside libyuv.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/i420.h"
#include "codec/nv12.h"
#include "platform/parallel_rows.h"

#ifdef CORVEL_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

constexpr std::size_t WIDTH = 1920;
constexpr std::size_t HEIGHT = 1080;

const std::vector<std::uint8_t>& frame() {
  static const std::vector<std::uint8_t> bgra = [] {
    std::vector<std::uint8_t> out(WIDTH * HEIGHT * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < out.size(); ++i) {
      seed = seed * 1664525U + 1013904223U;
      out[i] = static_cast<std::uint8_t>(((i / 4) % WIDTH + (seed >> 28)) & 0xFF);
    }
    return out;
  }();
  return bgra;
}

// Seconds per conversion of each benchmark's last (longest) run, for the ratios.
std::map<std::string, double>& seconds_per_frame() {
  static std::map<std::string, double> times;
  return times;
}

template <class Convert>
void run(benchmark::State& state, const char* name, Convert convert) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    convert();
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (state.iterations() > 0)
    seconds_per_frame()[name] = elapsed.count() / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void nv12_ours_one_thread(benchmark::State& state) {
  std::vector<std::uint8_t> nv12(WIDTH * HEIGHT * 3 / 2);
  const std::uint8_t* bgra = frame().data();
  run(state, "nv12 ours 1 thread", [&] {
    std::uint8_t* uv = nv12.data() + WIDTH * HEIGHT;
    for (std::size_t y = 0; y < HEIGHT; ++y) corvel::bgra_to_y_row(y, nv12.data() + y * WIDTH, bgra, WIDTH);
    for (std::size_t j = 0; j < HEIGHT / 2; ++j)
      corvel::bgra_to_uv_row(j, uv + j * WIDTH, bgra, WIDTH, WIDTH / 2);
  });
}
BENCHMARK(nv12_ours_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

void nv12_ours_pool(benchmark::State& state) {
  std::vector<std::uint8_t> nv12(WIDTH * HEIGHT * 3 / 2);
  run(state, "nv12 ours pool",
      [&] { corvel::bgra_to_nv12(frame().data(), WIDTH, HEIGHT, nv12.data(), corvel::parallel_rows); });
}
BENCHMARK(nv12_ours_pool)->Unit(benchmark::kMillisecond)->UseRealTime();

void i420_ours_one_thread(benchmark::State& state) {
  corvel::I420Picture picture(WIDTH, HEIGHT);
  const std::uint8_t* bgra = frame().data();
  run(state, "i420 ours 1 thread", [&] {
    for (std::size_t j = 0; j < HEIGHT / 2; ++j) {
      corvel::bgra_to_i420_y_row(2 * j, bgra, WIDTH, picture);
      corvel::bgra_to_i420_y_row(2 * j + 1, bgra, WIDTH, picture);
      corvel::bgra_to_i420_uv_row(j, bgra, WIDTH, picture);
    }
  });
}
BENCHMARK(i420_ours_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

void i420_ours_pool(benchmark::State& state) {
  corvel::I420Picture picture(WIDTH, HEIGHT);
  run(state, "i420 ours pool",
      [&] { corvel::bgra_to_i420(frame().data(), WIDTH, picture, corvel::parallel_rows); });
}
BENCHMARK(i420_ours_pool)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef CORVEL_HAVE_LIBYUV
constexpr int W = static_cast<int>(WIDTH);
constexpr int H = static_cast<int>(HEIGHT);

void nv12_libyuv(benchmark::State& state) {
  std::vector<std::uint8_t> nv12(WIDTH * HEIGHT * 3 / 2);
  run(state, "nv12 libyuv", [&] {
    libyuv::ARGBToNV12(frame().data(), W * 4, nv12.data(), W, nv12.data() + WIDTH * HEIGHT, W, W, H);
  });
}
BENCHMARK(nv12_libyuv)->Unit(benchmark::kMillisecond)->UseRealTime();

void i420_libyuv(benchmark::State& state) {
  corvel::I420Picture picture(WIDTH, HEIGHT);
  run(state, "i420 libyuv", [&] {
    libyuv::ARGBToI420(frame().data(), W * 4, picture.y.data(), W, picture.u.data(), W / 2, picture.v.data(),
                       W / 2, W, H);
  });
}
BENCHMARK(i420_libyuv)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void print_ratio(const char* ours, const char* theirs, const char* goal) {
  const auto& times = seconds_per_frame();
  if (!times.contains(ours) || !times.contains(theirs)) return;
  std::printf("%-20s / %-12s = %5.2f  (goal %s)\n", ours, theirs, times.at(ours) / times.at(theirs), goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("time ratios, ours / libyuv (below 1 is faster):\n");
  print_ratio("nv12 ours 1 thread", "nv12 libyuv", "<= 1.5");
  print_ratio("nv12 ours pool", "nv12 libyuv", "<= 0.5");
  print_ratio("i420 ours 1 thread", "i420 libyuv", "<= 1.5");
  print_ratio("i420 ours pool", "i420 libyuv", "<= 0.5");
  return 0;
}

// Audio path on a private PulseAudio daemon: capture-to-packet latency, and
// the cost of the two audio threads while nobody wants sound.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "support/audio_pipeline.h"
#include "support/pulse_server.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int BURSTS = 15;
constexpr std::size_t BLOCK_FRAMES = 240;  // 5 ms

float peak(const std::vector<float>& pcm) {
  float p = 0.0F;
  for (float v : pcm) p = std::max(p, std::abs(v));
  return p;
}

// From the return of the write that puts a tone's first samples into the
// sink to the appearance of the first loud packet in the Opus queue.
void BM_CaptureToPacketLatency(benchmark::State& state) {
  test::PulseServer server;
  test::AudioPipeline pipeline;
  pipeline.collect([&] { return pipeline.packets.size() >= 10; }, 10s);  // capture is running

  for (auto _ : state) {
    std::mutex mutex;
    std::vector<Clock::time_point> onsets;
    std::atomic<bool> done{false};
    std::thread player([&] {
      test::PulsePlayer out(server.server(), "test_sink", 10);
      const std::vector<float> silence(2 * BLOCK_FRAMES, 0.0F);
      std::size_t frame = 0;
      for (int burst = 0; burst < BURSTS; ++burst) {
        for (int i = 0; i < 50; ++i) out.write(silence);  // 250 ms of quiet
        for (int i = 0; i < 20; ++i, frame += BLOCK_FRAMES) {  // 100 ms of tone
          out.write(test::sine_frames(1000.0, 0.5F, BLOCK_FRAMES, frame));
          if (i == 0) {
            std::lock_guard lock(mutex);
            onsets.push_back(Clock::now());
          }
        }
      }
      for (int i = 0; i < 50; ++i) out.write(silence);
      done = true;
    });

    test::PacketDecoder decoder;
    std::vector<double> latencies_ms;
    bool quiet = true;
    while (!done) {
      for (const auto& packet : pipeline.new_packets()) {
        const auto seen = Clock::now();
        const float level = peak(decoder.decode(packet));
        if (quiet && level > 0.1F) {
          quiet = false;
          std::lock_guard lock(mutex);
          if (latencies_ms.size() < onsets.size()) {
            latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(seen - onsets[latencies_ms.size()]).count());
          }
        } else if (!quiet && level < 0.02F) {
          quiet = true;
        }
      }
      std::this_thread::sleep_for(500us);
    }
    player.join();

    std::sort(latencies_ms.begin(), latencies_ms.end());
    const double median = latencies_ms.empty() ? 0.0 : latencies_ms[latencies_ms.size() / 2];
    state.SetIterationTime(median / 1000.0);
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = latencies_ms.empty() ? 0.0 : latencies_ms.back();
    state.counters["bursts_seen"] = static_cast<double>(latencies_ms.size());
    std::printf("capture-to-packet latency: median %.1f ms over %zu tone onsets (goal <= 40 ms)\n", median,
                latencies_ms.size());
  }
}
BENCHMARK(BM_CaptureToPacketLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double thread_cpu_ms(pthread_t thread) {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1.0;
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Capture runs, then nobody wants sound: the loopback stream is corked and
// both threads only poll.
void BM_IdleAudioThreadsCpu(benchmark::State& state) {
  test::PulseServer server;
  test::AudioPipeline pipeline;
  pipeline.collect([&] { return pipeline.packets.size() >= 10; }, 10s);
  pipeline.set_wanted(false);
  std::this_thread::sleep_for(300ms);

  for (auto _ : state) {
    const double capture_before = thread_cpu_ms(pipeline.capture_thread());
    const double encode_before = thread_cpu_ms(pipeline.encode_thread());
    std::this_thread::sleep_for(3s);
    const double capture_ms = thread_cpu_ms(pipeline.capture_thread()) - capture_before;
    const double encode_ms = thread_cpu_ms(pipeline.encode_thread()) - encode_before;
    const auto outputs = server.pactl({"list", "source-outputs"}).out;
    const bool corked = outputs.find("Corked: yes") != std::string::npos;
    state.SetIterationTime((capture_ms + encode_ms) / 1000.0);
    state.counters["capture_cpu_ms_per_3s"] = capture_ms;
    state.counters["encode_cpu_ms_per_3s"] = encode_ms;
    state.counters["stream_corked"] = corked ? 1.0 : 0.0;
    std::printf("idle audio threads over 3 s: capture %.2f ms CPU, encode %.2f ms CPU, loopback stream %s\n",
                capture_ms, encode_ms, corked ? "corked (stopped)" : "NOT corked");
  }
}
BENCHMARK(BM_IdleAudioThreadsCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvel

BENCHMARK_MAIN();

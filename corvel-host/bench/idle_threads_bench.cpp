// How many threads an idle engine runs: the engine program registered with
// the test signaling service, no viewer, counted from /proc/<pid>/task once
// it printed its registration line. Printed beside the figure from before
// the runtime's pools got explicit sizes; nothing here passes or fails on it.
//
//   idle threads     before: 49 on 8 cores
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#if __has_include("engine_session.h")
#include "engine_session.h"
#include "support/test_network.h"

namespace {

using namespace std::chrono_literals;

constexpr int THREADS_BEFORE = 49;
constexpr int CORES_BEFORE = 8;

// The engine's threads by name.
std::map<std::string, int> threads_by_name(pid_t pid) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) ++names[name];
  }
  return names;
}

void BM_IdleEngineThreads(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root for a private network namespace");
    return;
  }
  corvel::test::enter_test_network();
  corvel::e2e::EngineSessionOptions options;
  options.two_monitors = false;
  options.screen_width = 1920;
  options.screen_height = 1080;
  corvel::e2e::EngineSession session(options);
  if (!session.error().empty()) {
    state.SkipWithError(("the engine did not start: " + session.error()).c_str());
    return;
  }
  std::this_thread::sleep_for(1s);  // past start-up: threads started on demand are there
  int count = 0;
  std::map<std::string, int> names;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    names = threads_by_name(session.engine_pid());
    count = 0;
    for (const auto& entry : names) count += entry.second;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["threads"] = count;
  std::printf("idle engine: %d threads on %u cores (before: %d on %d cores)\n", count,
              std::thread::hardware_concurrency(), THREADS_BEFORE, CORES_BEFORE);
  std::string detail;
  for (const auto& [name, n] : names) detail += (detail.empty() ? "" : ", ") + name + " " + std::to_string(n);
  std::printf("  by name: %s\n", detail.c_str());
}
BENCHMARK(BM_IdleEngineThreads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

#else
int main() {
  std::printf("idle engine threads: skipped (built without the test fixtures)\n");
  return 0;
}
#endif

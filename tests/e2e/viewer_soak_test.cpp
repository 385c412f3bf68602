// Soak: one engine program, and Chromium viewers that join through the test
// signaling service one after another: each authenticates, asks for sound and
// for JPEG, and closes its connection. The engine's memory, threads and
// open files must come back to where they stood after the first few viewers,
// and the sound it sends to nobody who asked must stop.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "engine_session.h"
#include "support/test_network.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int SOAK_CYCLES = 100;
constexpr int WARM_UP_CYCLES = 5;
constexpr long RSS_GROWTH_LIMIT_KB = 5 * 1024;
constexpr int ENGINE_MALLOC_ARENAS = 2;

struct ProcessFigures {
  long rss_kb = -1;
  long threads = -1;
  long fds = -1;
};

long count_entries(const std::filesystem::path& dir) {
  std::error_code error;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return error ? -1 : n;
}

ProcessFigures read_figures(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  ProcessFigures figures;
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rss_kb = std::stol(line.substr(6));
  }
  figures.threads = count_entries(proc / "task");
  figures.fds = count_entries(proc / "fd");
  return figures;
}

std::string figures_text(const ProcessFigures& f) {
  return "RSS " + std::to_string(f.rss_kb) + " kB, " + std::to_string(f.threads) + " threads, " +
         std::to_string(f.fds) + " fds";
}

// The sanitizers' own allocator and shadow memory make RSS mean little.
std::string build_kind() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "sanitizer build: RSS figures are the sanitizer's, not the program's";
#else
  return "build without sanitizers";
#endif
}

// Polls the record of viewer `id` until `done` holds or `timeout` passes.
bool record_shows(e2e::BrowserViewers& browsers, const std::string& id,
                  const std::function<bool(const json&)>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const json record = browsers.query(id);
    if (!record.is_null() && done(record)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// One viewer: join, authenticate, ask for sound and JPEG (and check that
// sound comes) or not (and check that none comes), close, and wait until the
// engine has let go of it. Empty on success, else what went wrong.
std::string viewer_cycle(e2e::EngineSession& engine, int n, bool ask_for_sound) {
  const std::string id = "soak" + std::to_string(n);
  const std::size_t from = engine.line_count();
  if (!engine.connect(id)) return engine.error();
  e2e::BrowserViewers& browsers = engine.browsers();
  auto packets = [](const json& r) { return r["audio"].value("packets", 0); };
  if (ask_for_sound) {
    const json sent =
        browsers.call({{"op", "send"}, {"id", id}, {"label", "ctrl"}, {"text", "snd on\nmode jpeg\n"}});
    if (!sent.value("sent", false)) return "ctrl send failed: " + sent.dump();
    if (!record_shows(
            browsers, id, [&](const json& r) { return packets(r) > 0; }, 10s))
      return "no sound after \"snd on\"";
  } else {
    std::this_thread::sleep_for(1500ms);
    if (record_shows(
            browsers, id, [&](const json& r) { return packets(r) > 0; }, 0ms))
      return "sound reached a viewer that never asked for it: a listener is still counted";
  }
  browsers.call({{"op", "close"}, {"id", id}});
  bool released = false;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!released && std::chrono::steady_clock::now() < end) {
    released = engine.wait_line("peer connection state -> Closed", from, 200ms) ||
               engine.wait_line("peer connection state -> Failed", from, 0ms);
  }
  browsers.call({{"op", "dispose"}, {"id", id}});
  return released ? "" : "the engine never let go of the viewer";
}

TEST(ViewerSoak, EngineLetsGoOfEveryViewer) {
  // glibc gives each new thread's allocations an arena of their own, up to
  // eight per core, and keeps what they grew to: every connection's threads are
  // new, so without a bound RSS climbs for the first few dozen viewers and then
  // stays. Two arenas make RSS show what the engine keeps.
  setenv("MALLOC_ARENA_MAX", std::to_string(ENGINE_MALLOC_ARENAS).c_str(), 1);
  test::enter_test_network();
  e2e::EngineSession engine;
  ASSERT_TRUE(engine.error().empty()) << engine.error();

  const auto started = std::chrono::steady_clock::now();
  ProcessFigures warm;
  for (int n = 1; n <= SOAK_CYCLES; ++n) {
    const std::string failure = viewer_cycle(engine, n, true);
    ASSERT_TRUE(failure.empty()) << "viewer " << n << ": " << failure << "\n" << engine.output();
    if (n == WARM_UP_CYCLES) warm = read_figures(engine.engine_pid());
  }
  // A last viewer that never asks for sound hears none: every listener was released.
  const std::string failure = viewer_cycle(engine, SOAK_CYCLES + 1, false);
  // The last connection's clean-up runs on after its state line: give it a moment.
  ProcessFigures end = read_figures(engine.engine_pid());
  for (int i = 0; i < 50 && (end.threads > warm.threads || end.fds > warm.fds); ++i) {
    std::this_thread::sleep_for(100ms);
    end = read_figures(engine.engine_pid());
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

  std::printf("soak (%s, engine with MALLOC_ARENA_MAX=%d): %d viewers in %lld s\n", build_kind().c_str(),
              ENGINE_MALLOC_ARENAS, SOAK_CYCLES + 1, static_cast<long long>(seconds.count()));
  std::printf("  after %d viewers: %s\n", WARM_UP_CYCLES, figures_text(warm).c_str());
  std::printf("  at the end:      %s\n", figures_text(end).c_str());
  std::printf("  RSS growth %ld kB (goal <= %ld kB), threads %+ld, fds %+ld (goal 0 each)\n",
              end.rss_kb - warm.rss_kb, RSS_GROWTH_LIMIT_KB, end.threads - warm.threads, end.fds - warm.fds);
  std::printf("  sound listeners left counted: %s\n",
              failure.empty() ? "none (the last viewer, which never asked, heard nothing)" : failure.c_str());

  EXPECT_TRUE(failure.empty()) << failure;
  ASSERT_GT(warm.rss_kb, 0);
  ASSERT_GT(end.threads, 0);
  EXPECT_LE(end.rss_kb - warm.rss_kb, RSS_GROWTH_LIMIT_KB);
  EXPECT_LE(end.threads, warm.threads);
  EXPECT_LE(end.fds, warm.fds);
}

}  // namespace
}  // namespace corvel

// What a viewer sees, measured with the engine program and a real Chromium
// viewer decoding with WebCodecs at 960 x 540 (a 1920 x 1080 Xvfb screen,
// halved by the software encoder). Each figure is printed beside its goal;
// nothing here passes or fails on a figure.
//
//   first picture     viewer join -> first decoded picture shown in the page
//                     (offer, ICE, DTLS, authentication)        goal <= 250 ms
//   glass to glass    an X client flips a 400 x 400 square between two colours;
//                     flip time -> the page's first picture with the new colour
//                                        goal median <= 30 ms, p95 <= 45 ms
//   full screen       the whole screen changes every frame at 30 fps: pictures
//                     shown per second, bit rate, engine CPU
//                     goal >= 30 fps, <= 4 Mbit/s, <= 50 % of a core
//   sending side      the engine's threads outside capture and encoding while
//                     the stream runs near 10 Mbit/s, then near its maximum
//                                                 goal <= 10 % of a core at 10 Mbit/s
//   idle              registered, no viewer, a still screen  goal <= 2 % of a core
//
// Briefly by default (the test command runs it); "--long" measures longer.
// CORVEL_BENCH_ENGINE names another engine program to measure instead.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if __has_include("engine_session.h")
#include <nlohmann/json.hpp>

#include "engine_session.h"
#include "support/test_network.h"
#include "support/x_painter.h"
#include "test/files.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using WallClock = std::chrono::system_clock;

constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;
constexpr int SQUARE = 400;
constexpr int SQUARE_LEFT = (SCREEN_WIDTH - SQUARE) / 2;
constexpr int SQUARE_TOP = (SCREEN_HEIGHT - SQUARE) / 2;
constexpr std::uint32_t FLIP_COLOURS[2] = {0x101010, 0xF0F0F0};

double wall_ms(WallClock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct ThreadUse {
  double cpu_s = 0;  // time on a CPU
  double wakeups = 0;  // times it gave up the CPU to wait
};

// What each thread of `pid` has used so far, summed by thread name
// (nanosecond run time from schedstat, not clock ticks).
std::map<std::string, ThreadUse> thread_use(pid_t pid) {
  std::map<std::string, ThreadUse> by_name;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::string name = corvel::test::read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    const std::string schedstat = corvel::test::read_file(task.path() / "schedstat");
    const std::string status = corvel::test::read_file(task.path() / "status");
    if (name.empty() || schedstat.empty()) continue;  // ended meanwhile
    ThreadUse& use = by_name[name];
    use.cpu_s += std::stod(schedstat) / 1e9;
    const auto at = status.find("voluntary_ctxt_switches:");
    if (at != std::string::npos) use.wakeups += std::stod(status.substr(at + 24));
  }
  return by_name;
}

std::map<std::string, double> thread_cpu(pid_t pid) {
  std::map<std::string, double> cpu;
  for (const auto& [name, use] : thread_use(pid)) cpu[name] = use.cpu_s;
  return cpu;
}

double total(const std::map<std::string, double>& m) {
  double sum = 0;
  for (const auto& [_, v] : m) sum += v;
  return sum;
}

// Threads that capture and encode (and the colour-conversion pool); the rest is the sending side.
bool is_media_thread(const std::string& name) {
  for (const char* prefix : {"capture", "encoder", "tbb", "opus", "wasapi", "cursor", "input"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The engine registered and waiting, no viewer, a still screen: what it
// costs to sit there, by thread.
void print_idle(pid_t pid, double seconds) {
  std::this_thread::sleep_for(2s);  // past start-up and the first pictures
  const auto before = thread_use(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = thread_use(pid);
  std::vector<std::tuple<double, double, std::string>> rows;
  double all = 0;
  for (const auto& [name, use] : after) {
    const ThreadUse old = before.count(name) ? before.at(name) : ThreadUse{};
    const double cpu = (use.cpu_s - old.cpu_s) / seconds;
    all += cpu;
    if (cpu > 0.0005) rows.emplace_back(cpu, (use.wakeups - old.wakeups) / seconds, name);
  }
  std::sort(rows.rbegin(), rows.rend());
  std::string detail;
  for (const auto& [cpu, wakeups, name] : rows) {
    char part[128];
    std::snprintf(part, sizeof part, "%s%s %.2f %% (%.0f wake-ups/s)", detail.empty() ? "" : ", ",
                  name.c_str(), cpu * 100, wakeups);
    detail += part;
  }
  std::printf("idle, no viewer: %.2f %% of a core (goal <= 2 %%) over %.0f s: %s\n", all * 100, seconds,
              detail.c_str());
}

// Each step of one viewer's start, in ms after the join: engine lines as read
// from its output, signaling frames as the viewer side got them, the page's marks.
std::string first_picture_steps(const corvel::e2e::EngineSession& session, std::size_t from,
                                const json& marks) {
  const corvel::e2e::ConnectTimes& t = session.connect_times();
  const double joined = wall_ms(t.joined);
  auto at = [&](WallClock::time_point p) {
    return p == WallClock::time_point{} ? -1.0 : wall_ms(p) - joined;
  };
  auto line = [&](const char* needle) {
    const auto when = session.line_time(needle, from);
    return when ? at(*when) : -1.0;
  };
  auto mark = [&](const char* name) {
    return marks.contains(name) ? marks[name].get<double>() - joined : -1.0;
  };
  const std::pair<const char*, double> steps[] = {
      {"engine joined", line("webrtc: viewer joined")},
      {"first candidate", at(t.first_candidate)},
      {"offer", at(t.offer)},
      {"page start", mark("start")},
      {"answer made", mark("answer")},
      {"answer sent", at(t.answer_sent)},
      {"answer applied", line("webrtc: answer applied")},
      {"page connected", mark("connected")},
      {"engine connected", line("webrtc: peer connection state -> Connected")},
      {"ctrl open", mark("ctrl_open")},
      {"auth ok", mark("auth_ok")},
      {"video open", line("webrtc: video channel open")},
      {"first chunk", mark("first_chunk")},
      {"first frame whole", mark("first_frame")},
      {"first decoded", mark("first_decoded")},
  };
  std::string text;
  for (const auto& [name, ms] : steps) {
    char part[64];
    std::snprintf(part, sizeof part, "%s%s %.0f", text.empty() ? "" : ", ", name, ms);
    text += part;
  }
  return text;
}

void print_first_picture(corvel::e2e::EngineSession& session, const std::vector<std::string>& viewers) {
  std::vector<double> totals;
  for (const auto& id : viewers) {
    const std::size_t from = session.line_count();
    if (!session.connect(id)) {
      std::printf("first picture: viewer did not connect: %s\n", session.error().c_str());
      return;
    }
    const double joined = wall_ms(session.joined_at());
    json r;
    for (int i = 0; i < 100; ++i) {
      r = session.browsers().query(id);
      if (!r.is_null() && r["marks"].contains("first_shown")) break;
      std::this_thread::sleep_for(50ms);
    }
    if (r.is_null() || !r["marks"].contains("first_shown")) {
      std::printf("first picture: none shown within 5 s\n");
      return;
    }
    const double shown = r["marks"]["first_shown"].get<double>() - joined;
    std::printf("first picture: %.0f ms (goal <= 250 ms)   ms after the join: %s\n", shown,
                first_picture_steps(session, from, r["marks"]).c_str());
    totals.push_back(shown);
  }
  if (totals.size() > 1) {
    std::printf("first picture over %zu viewers: median %.0f ms (goal <= 250 ms)\n", totals.size(),
                percentile(totals, 0.5));
  }
}

void print_glass_to_glass(corvel::e2e::EngineSession& session, corvel::test::XPainter& painter, int flips) {
  auto& browsers = session.browsers();
  browsers.call({{"op", "probe"},
                 {"id", "g"},
                 {"x", (SQUARE_LEFT + SQUARE / 2) / 2},
                 {"y", (SQUARE_TOP + SQUARE / 2) / 2}});
  painter.fill(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0x304050);
  std::this_thread::sleep_for(300ms);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> jitter(0, 40);
  std::vector<std::pair<double, std::uint32_t>> flip_times;
  const double started = wall_ms(WallClock::now());
  for (int i = 0; i < flips; ++i) {
    const std::uint32_t colour = FLIP_COLOURS[i % 2];
    const double t = wall_ms(WallClock::now());
    painter.fill(SQUARE_LEFT, SQUARE_TOP, SQUARE, SQUARE, colour);
    flip_times.emplace_back(t, colour);
    std::this_thread::sleep_for(std::chrono::milliseconds(80 + jitter(random)));
  }
  std::this_thread::sleep_for(300ms);
  const json reply = browsers.call({{"op", "query"}, {"id", "g"}, {"since", started}});
  if (!reply.value("ok", false)) {
    std::printf("glass to glass: no record from the page\n");
    return;
  }
  const json& changes = reply["result"]["changes"];
  // When the frame that showed each change had arrived whole: engine and network before, the page after.
  std::map<double, double> arrival_by_shown;
  for (const json& f : reply["result"]["video"]["frames_log"]) {
    if (f.contains("shown_at") && f.contains("received_at"))
      arrival_by_shown[f["shown_at"].get<double>()] = f["received_at"].get<double>();
  }
  std::vector<double> to_arrival;
  std::vector<double> arrival_to_shown;
  std::vector<double> latencies;
  int missed = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < flip_times.size(); ++i) {
    const auto [t, colour] = flip_times[i];
    const double next_flip = i + 1 < flip_times.size() ? flip_times[i + 1].first : 1e300;
    const int want = static_cast<int>(colour & 0xFF);
    bool found = false;
    for (; at < changes.size(); ++at) {
      const double ct = changes[at]["t"].get<double>();
      if (ct < t) continue;
      if (ct >= next_flip) break;
      if (std::abs(changes[at]["rgb"][0].get<int>() - want) < 40) {
        latencies.push_back(ct - t);
        if (const auto arrival = arrival_by_shown.find(ct); arrival != arrival_by_shown.end()) {
          to_arrival.push_back(arrival->second - t);
          arrival_to_shown.push_back(ct - arrival->second);
        }
        found = true;
        ++at;
        break;
      }
    }
    if (!found) ++missed;
  }
  std::printf(
      "glass to glass: median %.1f ms (goal <= 30 ms), p95 %.1f ms (goal <= 45 ms) over %zu flips, "
      "%d not seen before the next flip   [VNC pair ~43 ms, RTP/webrtcbin into <video> ~60 ms]\n",
      percentile(latencies, 0.5), percentile(latencies, 0.95), latencies.size(), missed);
  std::printf(
      "glass to glass, split: flip -> frame whole in the page median %.1f ms, p95 %.1f ms; "
      "whole -> shown median %.1f ms, p95 %.1f ms (over %zu flips)\n",
      percentile(to_arrival, 0.5), percentile(to_arrival, 0.95), percentile(arrival_to_shown, 0.5),
      percentile(arrival_to_shown, 0.95), to_arrival.size());
}

struct Window {
  double shown_per_s = 0;
  double mbit_per_s = 0;
  double engine_core = 0;
  double sending_core = 0;
};

// Paints a full-screen picture of coloured tiles that change every frame, at 30 fps, for `seconds`.
Window full_screen_changes(corvel::e2e::EngineSession& session, corvel::test::XPainter& painter,
                           double seconds, int tiles_across) {
  auto& browsers = session.browsers();
  const json before = browsers.query("g");
  const auto cpu_before = thread_cpu(session.engine_pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::mt19937 random(11);
  const int tile_w = SCREEN_WIDTH / tiles_across;
  const int tile_h = SCREEN_HEIGHT / (tiles_across * 9 / 16);
  auto next = t0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
    std::vector<corvel::test::XPainter::Fill> tiles;
    for (int y = 0; y < SCREEN_HEIGHT; y += tile_h) {
      for (int x = 0; x < SCREEN_WIDTH; x += tile_w)
        tiles.push_back({x, y, tile_w, tile_h, static_cast<std::uint32_t>(random() & 0xFFFFFF)});
    }
    painter.fill_all(tiles);
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto cpu_after = thread_cpu(session.engine_pid());
  const json after = browsers.query("g");
  Window w;
  if (before.is_null() || after.is_null()) return w;
  w.shown_per_s = (after["video"]["shown"].get<double>() - before["video"]["shown"].get<double>()) / elapsed;
  w.mbit_per_s =
      (after["video"]["bytes"].get<double>() - before["video"]["bytes"].get<double>()) * 8 / elapsed / 1e6;
  double sending = 0;
  for (const auto& [name, cpu] : cpu_after) {
    const double used = cpu - (cpu_before.count(name) ? cpu_before.at(name) : 0.0);
    if (!is_media_thread(name)) sending += used;
  }
  w.engine_core = (total(cpu_after) - total(cpu_before)) / elapsed;
  w.sending_core = sending / elapsed;
  return w;
}

void print_thread_names(pid_t pid) {
  std::string names;
  for (const auto& [name, cpu] : thread_cpu(pid)) names += " " + name;
  std::printf("engine threads:%s\n", names.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool long_run = false;
  for (int i = 1; i < argc; ++i) long_run = long_run || std::strcmp(argv[i], "--long") == 0;
  if (geteuid() != 0) {
    std::printf("viewer end-to-end figures: skipped (needs root for a private network namespace)\n");
    return 0;
  }
  corvel::test::enter_test_network();
  corvel::e2e::EngineSessionOptions options;
  options.two_monitors = false;
  options.screen_width = SCREEN_WIDTH;
  options.screen_height = SCREEN_HEIGHT;
  // Another build of the engine in place of this one's, to measure the two side by side.
  if (const char* other = std::getenv("CORVEL_BENCH_ENGINE"); other != nullptr && *other != '\0')
    options.launcher = {"sh", "-c", "shift; exec \"$0\" \"$@\"", other};
  try {
    corvel::e2e::EngineSession session(options);
    if (!session.error().empty()) {
      std::printf("viewer end-to-end figures: engine did not start: %s\n", session.error().c_str());
      return 0;
    }
    corvel::test::XPainter painter(session.display());
    painter.fill(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0x304050);
    print_idle(session.engine_pid(), long_run ? 30.0 : 5.0);
    print_first_picture(
        session, long_run ? std::vector<std::string>{"f1", "f2", "f3", "g"} : std::vector<std::string>{"g"});
    print_glass_to_glass(session, painter, long_run ? 300 : 100);

    const Window w = full_screen_changes(session, painter, long_run ? 20.0 : 5.0, 16);
    std::printf(
        "full screen at 30 fps: %.1f fps shown (goal >= 30), %.2f Mbit/s (goal <= 4), "
        "engine %.0f %% of a core (goal <= 50 %%)\n",
        w.shown_per_s, w.mbit_per_s, w.engine_core * 100);

    // Finer tiles cost more bits: 50 across runs the stream near 10 Mbit/s,
    // 96 across makes the controller climb towards its maximum.
    for (const int tiles_across : {50, 96}) {
      const Window busy = full_screen_changes(session, painter, long_run ? 20.0 : 5.0, tiles_across);
      std::printf(
          "sending side at %.1f Mbit/s: %.1f %% of a core (goal <= 10 %% at 10 Mbit/s); "
          "engine %.0f %%, %.1f fps shown\n",
          busy.mbit_per_s, busy.sending_core * 100, busy.engine_core * 100, busy.shown_per_s);
    }
    print_thread_names(session.engine_pid());
  } catch (const std::exception& e) {
    std::printf("viewer end-to-end figures: %s\n", e.what());
  }
  return 0;
}

#else
int main() {
  std::printf("viewer end-to-end figures: skipped (built without the test fixtures)\n");
  return 0;
}
#endif

// What one streaming viewer sees while 20 viewers that never prove the
// password reach the 30 s watchdog together and are closed: the connections
// are the engine's own (its viewer threads, its close threads) against
// webrtcbin viewers in a private network. The figure is printed beside its
// goal; nothing here passes or fails on it.
//
//   longest gap      the streaming viewer's longest time between two frames
//                    while the 20 closes run                goal <= 100 ms
//
// About 40 s.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if __has_include("support/test_viewer.h")
#include "codec/encoded_frame.h"
#include "core/shared_state.h"
#include "support/test_network.h"
#include "support/test_viewer.h"
#include "viewer/peer/peer_timing.h"
#include "viewer/peer/rtc_runtime.h"
#include "viewer/peer/viewer_auth.h"
#include "viewer/peer/webrtc_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int IDLE_VIEWERS = 20;
constexpr auto FRAME_INTERVAL = 33ms;
constexpr auto AFTER_THE_CLOSES = 4s;

template <class T>
T wait_for(std::future<T> f) {
  if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
  return f.get();
}

// One viewer connection set up through the engine's own builder.
struct Joined {
  std::unique_ptr<corvel::test::TestViewer> viewer;
  corvel::PeerConnectionPtr peer;
  std::string offer;
};

corvel::PeerConnectionPtr build(const corvel::RtcHostContext& host, const corvel::PeerDeps& deps) {
  // No STUN server: the private network has host candidates only.
  auto peer = corvel::create_webrtc_peer(host, std::make_shared<corvel::SignalOutbox>(), {}, deps);
  if (!peer) throw std::runtime_error("build: " + peer.error().message);
  return *peer;
}

void negotiate(Joined& j) {
  std::promise<corvel::Result<std::string>> offer;
  j.peer->create_offer([&](corvel::Result<std::string> r) { offer.set_value(std::move(r)); });
  const auto sdp = wait_for(offer.get_future());
  if (!sdp) throw std::runtime_error("offer: " + sdp.error().message);
  std::promise<corvel::Result<void>> local;
  j.peer->set_local_offer(*sdp, [&](corvel::Result<void> r) { local.set_value(r); });
  if (!wait_for(local.get_future())) throw std::runtime_error("local description");
  std::promise<bool> gathered;
  j.peer->on_gathering_complete([&](bool done) { gathered.set_value(done); });
  wait_for(gathered.get_future());
  j.offer = j.peer->local_description_sdp().value_or("");
  j.viewer = std::make_unique<corvel::test::TestViewer>();
  corvel::PeerConnectionPtr peer = j.peer;
  j.viewer->on_candidate(
      [peer](std::string c) { peer->add_ice_candidate(c, "", 0, [](corvel::Result<void>) {}); });
  std::promise<corvel::Result<void>> remote;
  j.peer->set_remote_answer(j.viewer->answer(j.offer), [&](corvel::Result<void> r) { remote.set_value(r); });
  if (!wait_for(remote.get_future())) throw std::runtime_error("remote description");
  if (!j.viewer->wait_channels(4, 20s)) throw std::runtime_error("channels");
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::printf("watchdog storm: skipped (needs root for a private network namespace)\n");
    return 0;
  }
  corvel::test::enter_test_network();
  corvel::Config config;
  config.password = "12345678";
  corvel::SharedState state = corvel::make_shared_state(config);
  const corvel::RtcHostContext host = corvel::make_rtc_host_context(state);
  // The engine's threads: four workers (no thread here calls run()), its
  // blocking and its close threads.
  auto runtime = corvel::RtcRuntime::create({.workers = 5, .blocking_threads = 2, .close_threads = 2});
  if (!runtime) {
    std::printf("watchdog storm: %s\n", runtime.error().message.c_str());
    return 0;
  }
  corvel::PeerDeps deps;
  deps.executor = (*runtime)->io().get_executor();
  deps.blocking = (*runtime)->blocking_executor();
  deps.closing = (*runtime)->close_executor();
  deps.auth_gate = {.is_locked = [] { return false; },
                    .record_failure = [] {},
                    .count_wrong_answer = [] { return false; },
                    .reset = [] {}};
  deps.parse_input_line = [](std::string_view) { return std::optional<corvel::InputEvent>{}; };
  corvel::prepare_webrtc_stack();

  // Stands in for the encoder: a key frame, then a frame every 33 ms.
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    for (int n = 0; feeding.load(); ++n) {
      host.encoded_video->publish(corvel::Bytes(6000, static_cast<std::uint8_t>(n)), n % 60 == 0);
      std::this_thread::sleep_for(FRAME_INTERVAL);
    }
  });

  try {
    Joined streaming;
    streaming.peer = build(host, deps);
    negotiate(streaming);
    const std::string answer =
        corvel::expected_auth_answer(config.password, corvel::sdp_fingerprint(streaming.offer));
    streaming.viewer->send("ctrl", "auth " + answer + "\n");
    if (streaming.viewer->next_message("ctrl", 5s) != "auth ok\n") throw std::runtime_error("no auth ok");

    // The frames' arrival times, first chunks only.
    std::mutex times_mutex;
    std::vector<Clock::time_point> arrivals;
    std::atomic<bool> receiving{true};
    std::thread receiver([&] {
      while (receiving.load()) {
        const auto m = streaming.viewer->next_message("video", 200ms);
        if (!m || m->size() < 8 || (*m)[2] != 0 || (*m)[3] != 0) continue;
        std::lock_guard lock(times_mutex);
        arrivals.push_back(Clock::now());
      }
    });

    // Twenty viewers built at once: their watchdogs end together.
    std::vector<Joined> idle(IDLE_VIEWERS);
    const Clock::time_point built_at = Clock::now();
    for (Joined& j : idle) j.peer = build(host, deps);
    for (Joined& j : idle) negotiate(j);
    const Clock::time_point closes_due = built_at + corvel::AUTH_WATCHDOG_DELAY;
    std::this_thread::sleep_until(closes_due + AFTER_THE_CLOSES);
    receiving.store(false);
    receiver.join();

    double longest_ms = 0;
    std::size_t frames = 0;
    {
      std::lock_guard lock(times_mutex);
      const Clock::time_point from = closes_due - 2s;
      for (std::size_t i = 1; i < arrivals.size(); ++i) {
        if (arrivals[i] < from) continue;
        ++frames;
        longest_ms = std::max(
            longest_ms, std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
      }
    }
    int closed = 0;
    for (const Joined& j : idle) {
      const auto peer = std::dynamic_pointer_cast<corvel::WebrtcPeer>(j.peer);
      closed += peer && peer->closed() ? 1 : 0;
    }
    std::printf(
        "-- streaming viewer while %d viewers reach the watchdog together (%d closed): longest gap "
        "between frames %.1f ms (goal <= 100 ms), %zu frames\n",
        IDLE_VIEWERS, closed, longest_ms, frames);
  } catch (const std::exception& e) {
    std::printf("watchdog storm: %s\n", e.what());
  }
  feeding.store(false);
  feeder.join();
  // The engine's viewer threads run until the process ends, as in the engine.
  std::fflush(stdout);
  _exit(0);
}

#else
int main() {
  std::printf("watchdog storm: skipped (built without the test fixtures)\n");
  return 0;
}
#endif

// The fixture of the peer-connection tests: the host's connection against a real
// webrtcbin viewer (a second, independent stack), in a private network.
#pragma once

#include "viewer/peer/webrtc_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>
#include <opus/opus.h>

#include "support/openh264_decoder.h"
#include "media/sw_encoder.h"

#include "support/child_process.h"
#include "support/dtls_pem.h"
#include "test/temp_folder.h"
#include "support/test_network.h"
#include "support/test_viewer.h"
#include "test/eventually.h"
#include "viewer/peer/connection_end.h"
#include "viewer/peer/peer_builder.h"

namespace corvel::peer_test {

using namespace std::chrono_literals;
using test::eventually;

// A lockout gate of the test's own, safe across connections.
struct TestGate {
  std::mutex mutex;
  bool locked = false;
  int failures = 0;
  AuthGateOps ops() {
    return {.is_locked =
                [this] {
                  std::lock_guard l(mutex);
                  return locked;
                },
            .record_failure =
                [this] {
                  std::lock_guard l(mutex);
                  ++failures;
                  locked = true;
                },
            .count_wrong_answer = [] { return false; },
            .reset =
                [this] {
                  std::lock_guard l(mutex);
                  locked = false;
                }};
  }
};

template <class T>
T wait_for(std::future<T> f) {
  if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
  return f.get();
}

class WebrtcPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::enter_test_network();
    // A test viewer on the engine's own stack, made first, would start the
    // stack's threads before the engine puts its logger in, and the logger
    // put in after them would race with their first lines. The engine's
    // preparation comes first here, as it does in the engine.
    if (test::TestViewer::on_the_engine_stack()) prepare_webrtc_stack();
    pool = std::make_unique<boost::asio::thread_pool>(4);
    blocking = std::make_unique<boost::asio::thread_pool>(2);
    closing = std::make_unique<boost::asio::thread_pool>(1);
    host.primary_width = 1920;
    host.primary_height = 1080;
    host.display_count = 2;
    host.cursor_pixel_pos->store((std::uint64_t{100} << 32) | 200);
    deps.executor = pool->get_executor();
    deps.blocking = blocking->get_executor();
    deps.closing = closing->get_executor();
    deps.auth_gate = gate.ops();
    deps.parse_input_line = [](std::string_view line) -> std::optional<InputEvent> {
      if (line == "lu") return LeftUp{};
      return std::nullopt;
    };
    deps.trickle_local_candidate = [this](std::optional<std::string> c, SignalOutboxHandle) {
      std::lock_guard lock(events_mutex);
      events.push_back(c ? *c : std::string("<end>"));
    };
    deps.timing.auth_watchdog_delay = 20s;
  }
  void TearDown() override {
    // Report tasks run until their connection ends.
    std::vector<std::weak_ptr<WebrtcPeer>> left;
    for (auto& peer : peers) {
      peer->close();
      left.push_back(peer);
    }
    peers.clear();
    // The channels' tasks let go of their connection at their next look;
    // its destructor then queues the stack's release on the pool.
    EXPECT_TRUE(
        eventually([&] { return std::ranges::all_of(left, [](auto& w) { return w.expired(); }); }, 10s));
    // Clipboard calls still running finish before the pool they report to stops.
    blocking->join();
    // The connections' last clean-up was queued on the close threads: let it run.
    std::promise<void> drained;
    boost::asio::post(*closing, [&] { drained.set_value(); });
    drained.get_future().wait();
    closing->join();
    pool->stop();  // pending watchdogs and polls are dropped
    pool->join();
  }

  // A new connection whose offer is made and fully gathered.
  std::shared_ptr<WebrtcPeer> offer_ready() {
    auto built = create_webrtc_peer(host, std::make_shared<SignalOutbox>(), {}, deps);
    EXPECT_TRUE(built.has_value());
    std::shared_ptr<WebrtcPeer> peer = *built;
    peers.push_back(peer);

    std::promise<Result<std::string>> offer;
    peer->create_offer([&](Result<std::string> r) { offer.set_value(std::move(r)); });
    const std::string sdp = wait_for(offer.get_future()).value();
    std::promise<Result<void>> local;
    peer->set_local_offer(sdp, [&](Result<void> r) { local.set_value(r); });
    EXPECT_TRUE(wait_for(local.get_future()).has_value());
    std::promise<bool> gathered;
    peer->on_gathering_complete([&](bool done) {
      {
        std::lock_guard lock(events_mutex);
        events.push_back("<offer>");
      }
      gathered.set_value(done);
    });
    EXPECT_TRUE(wait_for(gathered.get_future()));
    offer_sdp = peer->local_description_sdp().value_or("");
    return peer;
  }

  static void apply_answer(WebrtcPeer& peer, const std::string& answer) {
    std::promise<Result<void>> remote;
    peer.set_remote_answer(answer, [&](Result<void> r) { remote.set_value(r); });
    EXPECT_TRUE(wait_for(remote.get_future()).has_value());
  }

  // Offer, answer and candidates passed directly between the two peers.
  std::shared_ptr<WebrtcPeer> connect(test::TestViewer& viewer) {
    std::shared_ptr<WebrtcPeer> peer = offer_ready();
    viewer.on_candidate([peer](std::string c) { peer->add_ice_candidate(c, "", 0, [](Result<void>) {}); });
    apply_answer(*peer, viewer.answer(offer_sdp));
    EXPECT_TRUE(viewer.wait_channels(4, 20s).has_value());
    return peer;
  }

  // Moves the pointer; true once `viewer` got its report on "ctrl".
  bool reports_move(test::TestViewer& viewer, std::uint32_t x, std::uint32_t y) {
    host.cursor_pixel_pos->store((std::uint64_t{x} << 32) | y);
    const std::string expected = "cur " + std::to_string(x) + " " + std::to_string(y);
    for (auto m = viewer.next_message("ctrl", 5s); m; m = viewer.next_message("ctrl", 5s))
      if (*m == expected) return true;
    return false;
  }

  std::string right_answer(const std::string& password = "secret") const {
    return expected_auth_answer(password, sdp_fingerprint(offer_sdp));
  }

  static Config test_config() {
    Config config;
    config.password = "secret";
    return config;
  }

  std::unique_ptr<boost::asio::thread_pool> pool;
  std::unique_ptr<boost::asio::thread_pool> blocking;  // the clipboard calls
  std::unique_ptr<boost::asio::thread_pool> closing;  // the connections' closes
  SharedState state = make_shared_state(test_config());
  RtcHostContext host = make_rtc_host_context(state);
  TestGate gate;
  PeerDeps deps;
  std::mutex events_mutex;
  std::vector<std::string> events;
  std::string offer_sdp;
  std::vector<std::shared_ptr<WebrtcPeer>> peers;
};

}  // namespace corvel::peer_test

// The host's peer connection against a real webrtcbin viewer, in a private network.
#include "viewer/webrtc_peer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_network.h"
#include "support/test_viewer.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// A lockout gate of the test's own, safe across connections.
struct TestGate {
  std::mutex mutex;
  bool locked = false;
  int failures = 0;
  AuthGateOps ops() {
    return {[this] { std::lock_guard l(mutex); return locked; },
            [this] { std::lock_guard l(mutex); ++failures; locked = true; },
            [this] { std::lock_guard l(mutex); locked = false; }};
  }
};

template <class T>
T wait_for(std::future<T> f) {
  if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
  return f.get();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class WebrtcPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::enter_test_network();
    pool = std::make_unique<boost::asio::thread_pool>(4);
    host.primary_width = 1920;
    host.primary_height = 1080;
    host.display_count = 2;
    host.cursor_pixel_pos->store((std::uint64_t{100} << 32) | 200);
    deps.executor = pool->get_executor();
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
    for (auto& peer : peers) peer->close();
    peers.clear();
    // The connections' last clean-up was queued on the pool: let it start.
    std::promise<void> drained;
    boost::asio::post(*pool, [&] { drained.set_value(); });
    drained.get_future().wait();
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

  std::string right_answer(const std::string& password = "secret") const {
    return expected_auth_answer(password, sdp_fingerprint(offer_sdp));
  }

  static Config test_config() {
    Config config;
    config.password = "secret";
    return config;
  }

  std::unique_ptr<boost::asio::thread_pool> pool;
  SharedState state = make_shared_state(test_config());
  RtcHostContext host = make_rtc_host_context(state);
  TestGate gate;
  PeerDeps deps;
  std::mutex events_mutex;
  std::vector<std::string> events;
  std::string offer_sdp;
  std::vector<std::shared_ptr<WebrtcPeer>> peers;
};

TEST_F(WebrtcPeerTest, ChannelsAuthenticationReportsAndCommands) {
  test::TestViewer viewer;
  auto peer = connect(viewer);
  // The connection keeps the password it was built with.
  state.shared_config->with([](Config& c) { c.password = "rotated"; });

  const auto channels = viewer.wait_channels(4, 1s).value();
  std::map<std::string, test::ReceivedChannel> by_label;
  for (const auto& c : channels) by_label[c.label] = c;
  ASSERT_EQ(by_label.size(), 4U);
  EXPECT_FALSE(by_label["video"].ordered);
  EXPECT_EQ(by_label["video"].max_retransmits, -1);
  EXPECT_TRUE(by_label["ctrl"].ordered);
  EXPECT_TRUE(by_label["clip"].ordered);
  EXPECT_FALSE(by_label["audio"].ordered);
  EXPECT_EQ(by_label["audio"].max_retransmits, 0);

  {
    // Every local candidate was trickled, and the end marker, before the offer left.
    std::lock_guard lock(events_mutex);
    ASSERT_GE(events.size(), 3U);
    EXPECT_EQ(events[events.size() - 1], "<offer>");
    EXPECT_EQ(events[events.size() - 2], "<end>");
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
      EXPECT_TRUE(events[i].starts_with("candidate:")) << events[i];
      EXPECT_NE(offer_sdp.find(events[i].substr(10)), std::string::npos) << events[i];
    }
  }

  ASSERT_TRUE(viewer.send("ctrl", "pli\nlu\n"));
  std::string upper = right_answer();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(viewer.send("ctrl", "auth " + upper + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth bad\n");
  ASSERT_TRUE(viewer.send_bytes("ctrl", "auth " + right_answer() + "\r\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "dim 1920 1080");
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "mons 2");
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "cur 100 200");
  EXPECT_FALSE(host.keyframe_request->load());  // the "pli" before authentication did nothing
  EXPECT_FALSE(state.input_rx->try_receive().has_value());

  host.cursor_pixel_pos->store((std::uint64_t{7} << 32) | 8);
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "cur 7 8");
  EXPECT_EQ(viewer.next_message("ctrl", 100ms), std::nullopt);  // at rest: nothing more

  ASSERT_TRUE(viewer.send("ctrl", "mon 5\nlu\nmode jpeg\n"));
  EXPECT_TRUE(eventually([&] { return host.jpeg_viewer_count->load() == 1; }, 5s));
  EXPECT_EQ(host.selected_display->load(), 1U);
  EXPECT_TRUE(host.keyframe_request->load());
  const auto event = state.input_rx->try_receive();
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<LeftUp>(*event));
}

TEST_F(WebrtcPeerTest, FiveRejectionsCloseAndLockOtherConnections) {
  test::TestViewer first;
  auto peer = connect(first);
  testing::internal::CaptureStdout();
  std::string five;
  for (int i = 0; i < 5; ++i) five += "auth " + std::string(64, '0') + "\n";
  const bool sent = first.send("ctrl", five);
  const bool closed = eventually([&] { return peer->closed(); }, 10s);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(sent);
  EXPECT_TRUE(closed);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(first.next_message("ctrl", 5s), "auth bad\n");
  EXPECT_NE(out.find("webrtc: auth rejected (attempt 5)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: peer connection state -> Closed\n"), std::string::npos) << out;
  EXPECT_EQ(gate.failures, 1);

  test::TestViewer second;
  connect(second);
  ASSERT_TRUE(second.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(second.next_message("ctrl", 5s), "auth wait\n");
}

TEST_F(WebrtcPeerTest, WatchdogClosesUnauthenticatedViewer) {
  deps.timing.auth_watchdog_delay = 1500ms;
  testing::internal::CaptureStdout();
  auto built = create_webrtc_peer(host, std::make_shared<SignalOutbox>(), {}, deps);
  ASSERT_TRUE(built.has_value());
  std::shared_ptr<WebrtcPeer> peer = *built;
  peers.push_back(peer);
  const bool closed = eventually([&] { return peer->closed(); }, 15s);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(closed);
  const auto line = out.find("webrtc: peer never authenticated \xE2\x80\x94 closing\n");
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: peer connection state -> Closed\n", line), std::string::npos) << out;
  bool left_up = false;
  while (auto e = state.input_rx->try_receive()) left_up |= std::holds_alternative<LeftUp>(*e);
  EXPECT_TRUE(left_up);
}

TEST_F(WebrtcPeerTest, AuthenticatedViewerOutlivesWatchdog) {
  // Long enough for a connection on a loaded machine.
  deps.timing.auth_watchdog_delay = 10s;
  const auto built = std::chrono::steady_clock::now();
  test::TestViewer viewer;
  auto peer = connect(viewer);
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
  std::this_thread::sleep_until(built + deps.timing.auth_watchdog_delay + 1s);
  EXPECT_FALSE(peer->closed());
}

TEST_F(WebrtcPeerTest, LateAuthenticationGetsNoReportsButCommandsWork) {
  deps.timing.auth_wait_polls = 20;  // 200 ms
  test::TestViewer viewer;
  auto peer = connect(viewer);
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\npli\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
  EXPECT_TRUE(eventually([&] { return host.keyframe_request->load(); }, 5s));
  EXPECT_EQ(viewer.next_message("ctrl", 300ms), std::nullopt);
}

TEST_F(WebrtcPeerTest, VanishedViewerEndsAsFailedOrClosed) {
  test::TestViewer viewer;
  testing::internal::CaptureStdout();
  auto peer = connect(viewer);
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\nsnd on\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
  EXPECT_TRUE(eventually([&] { return host.audio_listener_count->load() == 1; }, 5s));
  viewer.stop();
  EXPECT_TRUE(eventually([&] { return peer->closed(); }, 60s));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("webrtc: peer connection state -> Connected\n"), std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: ICE connection state -> "), std::string::npos) << out;
  const bool ended = out.find("state -> Failed\n") != std::string::npos ||
                     out.find("peer connection state -> Closed\n") != std::string::npos;
  EXPECT_TRUE(ended) << out;
  EXPECT_EQ(host.audio_listener_count->load(), 0U);
}

// From the build: __FILE__ is relative under ccache's base folder.
const std::filesystem::path BROWSER_HARNESS = CORVEL_BROWSER_HARNESS;

// Headless Chromium answers, proves the password with WebCrypto, gets the
// reports, then closes its connection.
TEST_F(WebrtcPeerTest, ChromiumViewerAuthenticatesAndGetsReports) {
  if (!std::filesystem::exists(BROWSER_HARNESS / "node_modules/playwright-core"))
    GTEST_SKIP() << "playwright-core is not installed in tests/e2e/browser (npm install there)";
  std::shared_ptr<WebrtcPeer> peer = offer_ready();
  test::TempDir dir;
  const auto offer_file = dir.path() / "offer.sdp";
  std::ofstream(offer_file) << offer_sdp;

  testing::internal::CaptureStdout();
  test::ChildOptions options;
  options.capture_stdout = true;
  options.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  test::ChildProcess browser(
      {"node", (BROWSER_HARNESS / "chromium_viewer.mjs").string(), offer_file.string(), "secret"},
      options);
  std::vector<nlohmann::json> candidates;
  bool answered = false;
  bool closed_by_page = false;
  std::vector<std::string> ctrl;
  std::vector<std::string> channels;
  std::string error;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!closed_by_page && std::chrono::steady_clock::now() < end) {
    const auto line = browser.read_line(1000);
    if (!line) continue;
    const auto msg = nlohmann::json::parse(*line, nullptr, false);
    if (msg.contains("error")) {
      error = msg["error"];
      break;
    }
    if (msg.contains("candidate")) candidates.push_back(msg);
    if (msg.contains("answer")) {
      apply_answer(*peer, msg["answer"]);
      answered = true;
    }
    if (answered) {
      for (const auto& c : candidates)
        peer->add_ice_candidate(c["candidate"], c.value("sdpMid", ""),
                                static_cast<std::uint16_t>(c.value("sdpMLineIndex", 0)),
                                [](Result<void>) {});
      candidates.clear();
    }
    if (msg.contains("message")) (msg["label"] == "ctrl" ? ctrl : channels).push_back(msg["message"]);
    if (msg.contains("closed")) closed_by_page = true;
  }
  const bool host_ended = closed_by_page && eventually([&] { return peer->closed(); }, 60s);
  const std::string out = testing::internal::GetCapturedStdout();
  browser.kill_now(SIGTERM);  // the harness closes its browser
  (void)browser.wait(10000);

  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(closed_by_page) << out;
  EXPECT_EQ(ctrl, (std::vector<std::string>{"auth ok\n", "dim 1920 1080", "mons 2", "cur 100 200"}));
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<std::string>{"audio ordered=false maxRetransmits=0",
                                                "clip ordered=true maxRetransmits=null",
                                                "ctrl ordered=true maxRetransmits=null",
                                                "video ordered=false maxRetransmits=null"}));
  EXPECT_NE(out.find("webrtc: viewer authenticated\n"), std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: peer connection state -> Connected\n"), std::string::npos) << out;
  EXPECT_TRUE(host_ended) << out;
  EXPECT_TRUE(out.find("state -> Failed\n") != std::string::npos ||
              out.find("peer connection state -> Closed\n") != std::string::npos)
      << out;
}

}  // namespace
}  // namespace corvel

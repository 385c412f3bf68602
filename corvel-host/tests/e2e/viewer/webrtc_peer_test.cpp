// The host's peer connection against a real webrtcbin viewer, in a private network.
#include "viewer/webrtc_peer.h"

#include <gst/gst.h>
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
#include "support/temp_dir.h"
#include "support/test_network.h"
#include "support/test_viewer.h"
#include "test/eventually.h"
#include "viewer/connection_end.h"
#include "viewer/peer_hooks.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A lockout gate of the test's own, safe across connections.
struct TestGate {
  std::mutex mutex;
  bool locked = false;
  int failures = 0;
  AuthGateOps ops() {
    return {.is_locked = [this] { std::lock_guard l(mutex); return locked; },
            .record_failure = [this] { std::lock_guard l(mutex); ++failures; locked = true; },
            .count_wrong_answer = [] { return false; },
            .reset = [this] { std::lock_guard l(mutex); locked = false; }};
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
    EXPECT_TRUE(eventually([&] { return std::ranges::all_of(left, [](auto& w) { return w.expired(); }); }, 10s));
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
  std::unique_ptr<boost::asio::thread_pool> closing;   // the connections' closes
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
  // Read before authentication: the video channel's start asks for a key frame too.
  EXPECT_FALSE(host.keyframe_request->load());  // the "pli" before authentication did nothing
  ASSERT_TRUE(viewer.send_bytes("ctrl", "auth " + right_answer() + "\r\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "dim 1920 1080");
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "mons 2");
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "cur 100 200");
  EXPECT_FALSE(state.input_rx->try_receive().has_value());

  host.cursor_pixel_pos->store((std::uint64_t{7} << 32) | 8);
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "cur 7 8");
  EXPECT_EQ(viewer.next_message("ctrl", 100ms), std::nullopt);  // at rest: nothing more

  // The video channel's start has asked for its key frame; a mode switch asks again.
  EXPECT_TRUE(eventually([&] { return host.keyframe_request->load(); }, 7s));
  host.keyframe_request->store(false);
  ASSERT_TRUE(viewer.send("ctrl", "mon 5\nlu\nmode jpeg\n"));
  EXPECT_TRUE(eventually([&] { return host.jpeg_viewer_count->load() == 1; }, 5s));
  EXPECT_EQ(host.selected_display->load(), 1U);
  EXPECT_TRUE(host.keyframe_request->load());
  const auto event = state.input_rx->try_receive();
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<LeftUp>(*event));
}

TEST_F(WebrtcPeerTest, EachOfferCarriesTheFingerprintOfItsOwnP256Certificate) {
  std::vector<std::string> fingerprints;
  for (int i = 0; i < 2; ++i) {
    auto peer = offer_ready();
    const auto pem = peer->local_certificate_pem();
    ASSERT_TRUE(pem.has_value());
    const test::PemFacts facts = test::pem_facts(*pem);
    EXPECT_TRUE(facts.p256_key) << *pem;
    EXPECT_TRUE(facts.key_matches);
    EXPECT_EQ(sdp_fingerprint(offer_sdp), facts.fingerprint) << offer_sdp;
    fingerprints.push_back(facts.fingerprint);
  }
  EXPECT_NE(fingerprints[0], fingerprints[1]);

  // The viewer's DTLS accepts it, and the proof over it authenticates.
  test::TestViewer viewer;
  connect(viewer);
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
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

TEST_F(WebrtcPeerTest, ChannelTheViewerOpensIsClosedAndUnhandled) {
  test::TestViewer viewer;
  auto peer = connect(viewer);
  ASSERT_TRUE(viewer.open_channel("mine"));
  EXPECT_TRUE(eventually([&] { return viewer.channel_closed("mine"); }, 10s));
  (void)viewer.send("mine", "auth " + right_answer() + "\n");
  EXPECT_EQ(viewer.next_message("mine", 300ms), std::nullopt);
  EXPECT_FALSE(peer->viewer()->authenticated.load());
  // The connection and its own channels go on.
  EXPECT_FALSE(peer->closed());
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
}

TEST_F(WebrtcPeerTest, ClosedConnectionRefusesAnswersAndCandidates) {
  test::TestViewer viewer;
  auto peer = offer_ready();
  const std::string answer = viewer.answer(offer_sdp);
  peer->close_later();
  ASSERT_TRUE(eventually([&] { return peer->closed(); }, 10s));
  std::promise<Result<void>> remote;
  peer->set_remote_answer(answer, [&](Result<void> r) { remote.set_value(r); });
  const Result<void> applied = wait_for(remote.get_future());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message, "the peer connection is closed");
  std::promise<Result<void>> candidate;
  peer->add_ice_candidate("candidate:1 1 UDP 1 10.0.0.9 9 typ host", "", 0,
                          [&](Result<void> r) { candidate.set_value(r); });
  EXPECT_FALSE(wait_for(candidate.get_future()));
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

TEST_F(WebrtcPeerTest, ChannelsAreGoneOnceTheConnectionCloses) {
  test::TestViewer viewer;
  auto peer = connect(viewer);
  const DataChannelPtr video = peer->channel("video");
  ASSERT_TRUE(video);
  EXPECT_FALSE(video->gone());
  EXPECT_TRUE(video->send_bytes(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(viewer.next_message("video", 5s), std::string("\x01\x02\x03", 3));
  peer->close();
  for (const char* label : {"video", "ctrl", "clip", "audio"}) {
    const DataChannelPtr channel = peer->channel(label);
    EXPECT_TRUE(channel->gone()) << label;
    EXPECT_FALSE(channel->send_text("late")) << label;
  }
}

TEST_F(WebrtcPeerTest, AnExceptionInAHandlerEndsOnlyItsConnection) {
  // The input parser, called inside the "ctrl" message handler, breaks on one line.
  deps.parse_input_line = [](std::string_view line) -> std::optional<InputEvent> {
    if (line == "boom") throw std::runtime_error("input parser broke");
    if (line == "lu") return LeftUp{};
    return std::nullopt;
  };
  test::TestViewer first;
  auto broken = connect(first);
  const std::string first_answer = right_answer();
  test::TestViewer second;
  auto served = connect(second);
  ASSERT_TRUE(first.send("ctrl", "auth " + first_answer + "\n"));
  ASSERT_TRUE(second.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(first.next_message("ctrl", 5s), "auth ok\n");
  EXPECT_EQ(second.next_message("ctrl", 5s), "auth ok\n");

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(first.send("ctrl", "boom\n"));
  const bool closed = eventually([&] { return broken->closed(); }, 10s);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closed);
  // One line, however many of its handlers and tasks the end reaches.
  const std::string line = connection_error_line("input parser broke") + "\n";
  const auto at = errors.find(line);
  EXPECT_NE(at, std::string::npos) << errors;
  EXPECT_EQ(errors.find("webrtc: connection error", at + 1), std::string::npos) << errors;
  EXPECT_NE(out.find("webrtc: peer connection state -> Closed\n"), std::string::npos) << out;

  // The other viewer is still served: reports, and its commands reach the injector.
  while (state.input_rx->try_receive()) {}
  EXPECT_FALSE(served->closed());
  EXPECT_TRUE(reports_move(second, 31, 41));
  ASSERT_TRUE(second.send("ctrl", "lu\n"));
  EXPECT_TRUE(eventually([&] {
    auto event = state.input_rx->try_receive();
    return event && std::holds_alternative<LeftUp>(*event);
  }, 5s));
}

TEST_F(WebrtcPeerTest, AClosingConnectionHoldsOnlyTheCloseThreads) {
  test::TestViewer first;
  auto closing_peer = connect(first);
  test::TestViewer second;
  auto served = connect(second);
  ASSERT_TRUE(second.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(second.next_message("ctrl", 5s), "auth ok\n");

  // The close threads are busy: the close that five rejections ask for
  // (on the connection's own strand) waits for them.
  std::promise<void> release;
  boost::asio::post(*closing, [held = release.get_future().share()] { held.wait(); });
  std::string five;
  for (int i = 0; i < 5; ++i) five += "auth " + std::string(64, '0') + "\n";
  ASSERT_TRUE(first.send("ctrl", five));
  const DataChannelPtr first_ctrl = closing_peer->channel("ctrl");
  EXPECT_TRUE(eventually([&] { return first_ctrl->gone(); }, 10s));  // its sends end at once
  EXPECT_FALSE(closing_peer->closed());

  // Meanwhile the other connection's tasks and handlers run as before.
  EXPECT_TRUE(reports_move(second, 5, 6));
  ASSERT_TRUE(second.send("ctrl", "mon 5\n"));
  EXPECT_TRUE(eventually([&] { return host.selected_display->load() == 1U; }, 5s));
  EXPECT_FALSE(closing_peer->closed());

  release.set_value();
  EXPECT_TRUE(eventually([&] { return closing_peer->closed(); }, 10s));
  EXPECT_FALSE(served->closed());
}

// Stands in for the encoder thread: a moving picture encoded with OpenH264,
// a key frame whenever one is asked for.
class FrameFeeder {
 public:
  explicit FrameFeeder(const RtcHostContext& host)
      : thread_([host](std::stop_token stop) {
          auto encoder = create_software_encoder();
          for (std::size_t phase = 0; !stop.stop_requested(); ++phase) {
            std::vector<std::uint8_t> bgra(320 * 240 * 4, 255);
            for (std::size_t y = 0; y < 240; ++y)
              for (std::size_t x = 0; x < 320; ++x)
                bgra[(y * 320 + x) * 4 + 1] = static_cast<std::uint8_t>(((x + phase * 8) / 40 + y / 40) % 2 * 200);
            for (auto& frame : encoder->encode(bgra, 320, 240, host.keyframe_request->exchange(false)))
              host.encoded_video->publish(frame);
            std::this_thread::sleep_for(20ms);
          }
        }) {}

 private:
  std::jthread thread_;
};

// Stands in for the Opus thread: 20 ms of a tone per packet, behind its header.
class PacketFeeder {
 public:
  explicit PacketFeeder(std::shared_ptr<OpusPacketQueue> queue)
      : thread_([queue](std::stop_token stop) {
          int error = 0;
          OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
          std::vector<float> pcm(1920);
          for (std::uint32_t n = 1; !stop.stop_requested(); ++n) {
            for (std::size_t i = 0; i < 960; ++i)
              pcm[2 * i] = pcm[2 * i + 1] = 0.3F * static_cast<float>(((n * 960 + i) / 24) % 2);
            std::vector<std::uint8_t> packet{0x01, 0x00, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            std::vector<std::uint8_t> body(4000);
            const int size = opus_encode_float(encoder, pcm.data(), 960, body.data(), 4000);
            if (size > 0) {
              packet.insert(packet.end(), body.begin(), body.begin() + size);
              queue->push(std::move(packet));
            }
            std::this_thread::sleep_for(20ms);
          }
          opus_encoder_destroy(encoder);
        }) {}

 private:
  std::jthread thread_;
};

struct ReceivedChunk {
  std::uint16_t frame_id, index, count;
  std::uint8_t flags;
  std::string payload;
};

ReceivedChunk parse_chunk(const std::string& m) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m[at]) | static_cast<std::uint8_t>(m[at + 1]) << 8);
  };
  return {u16(0), u16(2), u16(4), static_cast<std::uint8_t>(m[6]), m.substr(8)};
}

TEST_F(WebrtcPeerTest, AuthenticatedViewerGetsDecodableVideoAndSoundOnRequest) {
  FrameFeeder frames(host);
  PacketFeeder packets(host.opus_queue);
  test::TestViewer viewer;
  testing::internal::CaptureStdout();
  auto peer = connect(viewer);
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");

  // The first frame, reassembled from chunks that may arrive in any order.
  std::map<std::uint16_t, std::map<std::uint16_t, ReceivedChunk>> by_frame;
  std::optional<ReceivedChunk> first_header;
  std::string first_frame;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (first_frame.empty() && std::chrono::steady_clock::now() < end) {
    const auto m = viewer.next_message("video", 1s);
    if (!m) continue;
    ASSERT_GE(m->size(), 9U);
    ASSERT_LE(m->size(), 16'008U);
    const ReceivedChunk c = parse_chunk(*m);
    auto& chunks = by_frame[c.frame_id];
    chunks[c.index] = c;
    if (c.frame_id == 1 && chunks.size() == c.count) {
      first_header = c;
      for (const auto& [index, chunk] : chunks) first_frame += chunk.payload;
    }
  }
  ASSERT_FALSE(first_frame.empty());
  EXPECT_EQ(first_header->flags, 1);
  H264Decoder decoder;
  const auto picture = decoder.decode(Bytes(first_frame.begin(), first_frame.end()));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 240);

  // No sound until some viewer asks for it.
  EXPECT_EQ(viewer.next_message("audio", 300ms), std::nullopt);
  ASSERT_TRUE(viewer.send("ctrl", "snd on\n"));
  const auto packet = viewer.next_message("audio", 5s);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packet.has_value());
  ASSERT_GT(packet->size(), 6U);
  EXPECT_EQ(packet->substr(0, 2), std::string("\x01\x00", 2));
  int error = 0;
  OpusDecoder* opus = opus_decoder_create(48000, 2, &error);
  std::vector<float> pcm(5760 * 2);
  const auto* body = reinterpret_cast<const unsigned char*>(packet->data() + 6);
  EXPECT_EQ(opus_decode_float(opus, body, static_cast<opus_int32>(packet->size() - 6), pcm.data(), 5760, 0), 960);
  opus_decoder_destroy(opus);
  EXPECT_NE(out.find("webrtc: video channel open \xE2\x80\x94 streaming\n"), std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: audio channel open\n"), std::string::npos) << out;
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

TEST(PeerHooks, TheStackIsPreparedWhenTheWaitReturns) {
  wait_until_webrtc_stack_prepared();  // nothing installed yet: returns at once
  install_peer_hooks(PeerHooks{.auth_gate = {},
                               .parse_input_line = [](std::string_view) { return std::optional<InputEvent>{}; },
                               .trickle_local_candidate = [](std::optional<std::string>, SignalOutboxHandle) {},
                               .executor = std::nullopt});
  wait_until_webrtc_stack_prepared();
  ASSERT_TRUE(gst_is_initialized());
  // Its plug-ins are loaded too: nothing of the stack's start-up is left to race with GTK's.
  GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "webrtcbin");
  ASSERT_NE(feature, nullptr);
  GstPlugin* plugin = gst_plugin_feature_get_plugin(feature);
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(gst_plugin_is_loaded(plugin));
  gst_object_unref(plugin);
  gst_object_unref(feature);
}

}  // namespace
}  // namespace corvel

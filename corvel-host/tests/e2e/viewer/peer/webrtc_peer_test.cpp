// The host's peer connection against a real webrtcbin viewer: channels, authentication, closes.
#include "viewer/peer/webrtc_peer.h"

#include "webrtc_peer_fixture.h"

namespace corvel {
namespace {

using namespace peer_test;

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

TEST_F(WebrtcPeerTest, EachConnectionShowsItsOwnP256CertificateAndProofsDoNotCarryOver) {
  // Two connections at once: each offer's fingerprint is the digest of the
  // certificate its DTLS shows the viewer, and no two are alike.
  test::TestViewer first;
  auto one = connect(first);
  const std::string first_offer = offer_sdp;
  test::TestViewer second;
  auto two = connect(second);
  const std::string second_offer = offer_sdp;

  std::vector<std::string> fingerprints;
  for (auto [viewer, sdp] : {std::pair{&first, &first_offer}, std::pair{&second, &second_offer}}) {
    ASSERT_TRUE(eventually([&] { return viewer->remote_certificate_pem().has_value(); }, 10s));
    const test::PemFacts facts = test::pem_facts(*viewer->remote_certificate_pem());
    EXPECT_TRUE(facts.p256_key);
    EXPECT_EQ(sdp_fingerprint(*sdp), facts.fingerprint) << *sdp;
    fingerprints.push_back(facts.fingerprint);
  }
  EXPECT_NE(fingerprints[0], fingerprints[1]);

  // A proof made over the first connection's fingerprint is refused on the second.
  const std::string for_first = expected_auth_answer("secret", sdp_fingerprint(first_offer));
  ASSERT_TRUE(second.send("ctrl", "auth " + for_first + "\n"));
  EXPECT_EQ(second.next_message("ctrl", 5s), "auth bad\n");
  ASSERT_TRUE(first.send("ctrl", "auth " + for_first + "\n"));
  EXPECT_EQ(first.next_message("ctrl", 5s), "auth ok\n");
  EXPECT_FALSE(two->viewer()->authenticated.load());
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
  // It never proved the password: its end leaves the host's mouse button alone.
  bool left_up = false;
  while (auto e = state.input_rx->try_receive()) left_up |= std::holds_alternative<LeftUp>(*e);
  EXPECT_FALSE(left_up);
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
  // The viewer had proved the password: the host's left button is let go.
  bool left_up = false;
  while (auto e = state.input_rx->try_receive()) left_up |= std::holds_alternative<LeftUp>(*e);
  EXPECT_TRUE(left_up);
}

TEST_F(WebrtcPeerTest, TheLargestMessageOfASenderGoesThroughAndOneTooLargeIsRefused) {
  test::TestViewer viewer;
  auto peer = connect(viewer);
  // A clipboard line of the largest text, base64: the longest message any sender makes.
  const std::string largest = "clip " + std::string(16'000, 'A') + "\n";
  const DataChannelPtr clip = peer->channel("clip");
  ASSERT_TRUE(clip->send_text(largest));
  EXPECT_EQ(viewer.next_message("clip", 10s), largest);
  // Over what the stack sends in one message: refused, and the channel goes on.
  const std::vector<std::uint8_t> huge(300 * 1024, 7);
  EXPECT_FALSE(peer->channel("video")->send_bytes(huge));
  EXPECT_FALSE(clip->send_text(std::string(300 * 1024, 'x')));
  EXPECT_FALSE(clip->gone());
  ASSERT_TRUE(clip->send_text("clip\n"));
  EXPECT_EQ(viewer.next_message("clip", 5s), "clip\n");
  EXPECT_FALSE(peer->closed());
}

Result<void> add_candidate(WebrtcPeer& peer, const std::string& candidate) {
  std::promise<Result<void>> added;
  peer.add_ice_candidate(candidate, "0", 0, [&](Result<void> r) { added.set_value(r); });
  return wait_for(added.get_future());
}

Result<void> set_answer(WebrtcPeer& peer, const std::string& answer) {
  std::promise<Result<void>> remote;
  peer.set_remote_answer(answer, [&](Result<void> r) { remote.set_value(r); });
  return wait_for(remote.get_future());
}

TEST_F(WebrtcPeerTest, HostileAnswersAndCandidatesEndAtMostTheirOwnConnection) {
  // A viewer that behaves, served throughout.
  test::TestViewer good;
  auto served = connect(good);
  ASSERT_TRUE(good.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(good.next_message("ctrl", 5s), "auth ok\n");

  // Answers that do not parse, or lack what a connection needs, are errors.
  for (const std::string& answer :
       {std::string(), std::string("garbage"),
        std::string("v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"),
        std::string(100'000, 'a')}) {
    auto peer = offer_ready();
    EXPECT_FALSE(set_answer(*peer, answer)) << answer.substr(0, 40);
  }

  // Malformed candidates are errors once the answer is set; a flood is taken
  // without harm, and what lies beyond what the agent can use is dropped.
  {
    test::TestViewer viewer;
    auto peer = offer_ready();
    ASSERT_TRUE(set_answer(*peer, viewer.answer(offer_sdp)));
    EXPECT_FALSE(add_candidate(*peer, "candidate:not a candidate"));
    EXPECT_FALSE(add_candidate(*peer, "hello"));
    for (int i = 0; i < 5'000; ++i) {
      const std::string c = "candidate:" + std::to_string(i) + " 1 UDP 1 10.9." + std::to_string(i / 250) +
                            "." + std::to_string(i % 250) + " 9 typ host";
      (void)add_candidate(*peer, c);
    }
  }

  // An answer whose fingerprint is not the viewer's certificate: its DTLS
  // handshake fails and that connection ends.
  {
    test::TestViewer viewer;
    testing::internal::CaptureStdout();
    auto peer = offer_ready();
    // Set before the answer: the viewer gathers from then on, on its own threads.
    viewer.on_candidate([peer](std::string c) { peer->add_ice_candidate(c, "", 0, [](Result<void>) {}); });
    std::string answer = viewer.answer(offer_sdp);
    const std::size_t at = answer.find("a=fingerprint:sha-256 ");
    ASSERT_NE(at, std::string::npos) << answer;
    answer[at + 22] = answer[at + 22] == '0' ? '1' : '0';
    ASSERT_TRUE(set_answer(*peer, answer));
    const bool closed = eventually([&] { return peer->closed(); }, 30s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closed);
    EXPECT_EQ(out.find("webrtc: peer connection state -> Connected\n"), std::string::npos) << out;
    EXPECT_FALSE(peer->viewer()->authenticated.load());
  }

  // The viewer that behaved is still served.
  EXPECT_FALSE(served->closed());
  EXPECT_TRUE(reports_move(good, 31, 41));
}

TEST_F(WebrtcPeerTest, CandidatesBeforeTheAnswerWaitForIt) {
  test::TestViewer viewer;
  auto peer = offer_ready();
  // The viewer's candidates reach the host before its answer does.
  std::vector<std::string> early;
  std::mutex early_mutex;
  viewer.on_candidate([&](std::string c) {
    std::lock_guard lock(early_mutex);
    early.push_back(std::move(c));
  });
  const std::string answer = viewer.answer(offer_sdp);
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(early_mutex);
        return !early.empty();
      },
      10s));
  {
    std::lock_guard lock(early_mutex);
    for (const std::string& c : early) EXPECT_TRUE(add_candidate(*peer, c)) << c;
  }
  ASSERT_TRUE(set_answer(*peer, answer));
  ASSERT_TRUE(viewer.wait_channels(4, 20s).has_value());
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");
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
  while (state.input_rx->try_receive()) {
  }
  EXPECT_FALSE(served->closed());
  EXPECT_TRUE(reports_move(second, 31, 41));
  ASSERT_TRUE(second.send("ctrl", "lu\n"));
  EXPECT_TRUE(eventually(
      [&] {
        auto event = state.input_rx->try_receive();
        return event && std::holds_alternative<LeftUp>(*event);
      },
      5s));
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

}  // namespace
}  // namespace corvel

// The signaling session's faults: each ends the session or one peer, with nothing left running.
#include "viewer/signaling/signaling_session.h"

#include "signaling_session_fixture.h"

namespace corvel {
namespace {

using namespace signaling_test;

// One session on an io_context of its own thread. Once the session has
// ended the context must run out of work: no task of it is left behind.
class SoloSession {
 public:
  SoloSession(const RtcHostContext& ctx, SignalingSetup setup) : ctx_(ctx), setup_(std::move(setup)) {
    asio::co_spawn(
        asio::make_strand(io_),
        [this]() -> asio::awaitable<void> {
          Result<void> ended = co_await signaling_session(ctx_, setup_);
          ended_.set_value(std::move(ended));
        },
        asio::detached);
    thread_ = std::thread([this] {
      io_.run();
      idle_.set_value();
    });
  }
  ~SoloSession() {
    io_.stop();
    thread_.join();
  }
  std::optional<Result<void>> wait_end() {
    if (ended_future_.wait_for(WAIT) != std::future_status::ready) return std::nullopt;
    return ended_future_.get();
  }
  bool wait_idle() { return idle_future_.wait_for(WAIT) == std::future_status::ready; }

 private:
  const RtcHostContext& ctx_;
  SignalingSetup setup_;
  asio::io_context io_;
  std::promise<Result<void>> ended_;
  std::future<Result<void>> ended_future_ = ended_.get_future();
  std::promise<void> idle_;
  std::future<void> idle_future_ = idle_.get_future();
  std::thread thread_;
};

// A loopback port that nothing listens on any more.
std::uint16_t closed_port() { return StalledListener().port(); }

enum class Fault {
  RefusedTcp,
  UntrustedCertificate,
  StalledHandshake,
  CloseMidOffer,
  Silence,
  JunkFlood,
  InvalidTextFrame
};

struct FaultCase {
  const char* name;
  Fault fault;
  // The session's error starts with this; empty: it ends without one.
  std::string error;
  // Whether the faulty session got as far as registering.
  bool registered;
};

class SignalingFaultTest : public SignalingSessionTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  SignalingSetup setup(std::string url, std::optional<std::string> trust) {
    auto timing = short_timing();
    // Short limits only where they are the fault: a loaded machine is slow
    // to shake hands and may pause a flood.
    if (GetParam().fault == Fault::StalledHandshake) timing.connect_timeout = 300ms;
    if (GetParam().fault == Fault::Silence) timing.silence_timeout = 300ms;
    // Longer than any wait here: a periodic task left behind keeps the context busy.
    timing.register_keepalive = 60s;
    timing.turn_cred_refresh = 60s;
    return {.url = std::move(url),
            .trust = {.extra_ca_file = std::move(trust)},
            .build_peer = peers_->builder(),
            .timing = timing,
            .lines = lines_.sink()};
  }

  // The host's frames up to the pong with `payload`; none may be a disconnect.
  void expect_pong_without_disconnect(const std::string& payload) {
    for (;;) {
      // The whole flood goes through TLS first, slowly on a loaded machine.
      auto event = service_->next_host_event(6 * WAIT);
      ASSERT_TRUE(event) << "no pong";
      ASSERT_NE(event->kind, Kind::Disconnected);
      if (event->kind == Kind::Pong && event->text == payload) return;
    }
  }

  void flood_with_junk(int frames) {
    const std::vector<std::string> junk{"not json",
                                        "[]",
                                        "{}",
                                        "null",
                                        R"({"type":5})",
                                        R"({"type":"unknown"})",
                                        R"({"type":"signal"})",
                                        R"({"type":"signal","data":{"kind":"answer","sdp":"v=0"}})",
                                        R"({"type":"signal","data":{"kind":"ice","candidate":7}})",
                                        R"({"type":"turn-cred","urls":"x"})",
                                        R"({"type":"viewer-joined)",
                                        std::string(60'000, '{')};
    for (int i = 0; i < frames; ++i) {
      if (i % 7 == 6) {
        service_->send_binary_to_host(std::string("\x00\xff\x7b", 3));
      } else {
        const std::string& text = junk[static_cast<std::size_t>(i) % junk.size()];
        // Only every thousandth big one, to keep the flood's size modest.
        if (text.size() > 1000 && i % 1000 != 11) continue;
        service_->send_to_host(text);
      }
    }
  }
};

TEST_P(SignalingFaultTest, SessionEndsWithNothingLeftRunningAndTheNextOneRegisters) {
  const FaultCase& c = GetParam();
  test::FakePeerScript script;
  script.hold_offer = true;
  peers_ = std::make_shared<test::FakePeerFactory>(script);
  StalledListener stalled;
  e2e::TestCa trusted(dir_.path(), "trusted");
  std::string url;
  std::optional<std::string> trust;
  switch (c.fault) {
    case Fault::RefusedTcp: url = "wss://127.0.0.1:" + std::to_string(closed_port()); break;
    case Fault::UntrustedCertificate: {
      e2e::TestCa rogue(dir_.path(), "rogue");
      start_service(serving(rogue.issue("rogue-localhost", {"DNS:localhost", "IP:127.0.0.1"})));
      url = service_->url();
      trust = trusted.cert_file().string();
      break;
    }
    case Fault::StalledHandshake: url = "wss://127.0.0.1:" + std::to_string(stalled.port()); break;
    case Fault::CloseMidOffer:
    case Fault::Silence:
    case Fault::JunkFlood:
    case Fault::InvalidTextFrame:
      start_service();
      url = service_->url();
      trust = service_->ca_file().string();
      break;
  }
  if (c.fault == Fault::Silence) service_->go_silent(true);

  {
    SoloSession session(ctx_, setup(url, trust));
    if (c.fault == Fault::CloseMidOffer) {
      next(Kind::Connected);
      service_->viewer_join(HOST_ID);
      test::eventually([&] { return !peers_->built().empty() && peers_->built()[0]->offer_held(); }, WAIT);
      ASSERT_FALSE(peers_->built().empty());
      service_->close_host();
      // Let the close frame arrive while the offer is still being made.
      std::this_thread::sleep_for(100ms);
      ASSERT_TRUE(peers_->built()[0]->release_offer());
    }
    if (c.fault == Fault::JunkFlood) {
      next(Kind::Connected);
      flood_with_junk(10'000);
      service_->ping_host("after-the-flood");
      expect_pong_without_disconnect("after-the-flood");
      service_->close_host();
    }
    if (c.fault == Fault::InvalidTextFrame) {
      // Not UTF-8 in a text frame: the WebSocket layer fails the connection.
      next(Kind::Connected);
      service_->send_to_host(std::string("{\"type\":\"\xff\"}"));
    }
    const std::optional<Result<void>> ended = session.wait_end();
    ASSERT_TRUE(ended) << "the session did not end";
    if (c.error.empty()) {
      EXPECT_TRUE(*ended) << ended->error().message;
    } else {
      ASSERT_FALSE(*ended);
      EXPECT_TRUE(ended->error().message.starts_with(c.error)) << ended->error().message;
    }
    EXPECT_TRUE(session.wait_idle()) << "a task of the ended session is still running";
    for (const auto& peer : peers_->built()) EXPECT_TRUE(peer->outbox()->closed());
  }
  const std::vector<std::string> expected_err =
      c.fault == Fault::Silence ? std::vector<std::string>{silence_line()} : std::vector<std::string>{};
  EXPECT_EQ(lines_.err(), expected_err);

  // Back to a healthy service: the next session registers again.
  if (!service_ || c.fault == Fault::UntrustedCertificate) {
    service_.reset();
    start_service();
  }
  service_->go_silent(false);
  while (service_->next_host_event(0ms)) {
  }
  SoloSession again(ctx_, setup(service_->url(), service_->ca_file().string()));
  next(Kind::Connected);
  EXPECT_EQ(service_->next_host_text(WAIT), register_message(HOST_ID, TOKEN));
  const auto out = lines_.out();
  EXPECT_EQ(std::count(out.begin(), out.end(), registered_line(format_display_id(HOST_ID))),
            c.registered ? 2 : 1);
  service_->close_host();
  const std::optional<Result<void>> ended = again.wait_end();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
  EXPECT_TRUE(again.wait_idle()) << "a task of the ended session is still running";
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalingFaultTest,
                         ::testing::Values(FaultCase{"refused_tcp", Fault::RefusedTcp,
                                                     "signaling connect: Connection refused", false},
                                           FaultCase{"untrusted_certificate", Fault::UntrustedCertificate,
                                                     "signaling TLS: certificate verify failed", false},
                                           FaultCase{"stalled_handshake", Fault::StalledHandshake,
                                                     "signaling connect timed out after 300 ms", false},
                                           FaultCase{"close_mid_offer", Fault::CloseMidOffer, "", true},
                                           FaultCase{"silence", Fault::Silence, "", true},
                                           FaultCase{"junk_flood", Fault::JunkFlood, "", true},
                                           FaultCase{"invalid_text_frame", Fault::InvalidTextFrame,
                                                     "signaling read: ", true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Faults of one viewer's messages: they end that viewer's connection only.
enum class ViewerFault { AnswerDoesNotParse, AnswerAfterThePeerClosed, CandidateForAClosedPeer };

std::string viewer_fault_name(const ::testing::TestParamInfo<ViewerFault>& fault) {
  static const char* const NAMES[] = {"answer_does_not_parse", "answer_after_the_peer_closed",
                                      "candidate_for_a_closed_peer"};
  return NAMES[static_cast<int>(fault.param)];
}

class ViewerFaultTest : public SignalingSessionTest, public ::testing::WithParamInterface<ViewerFault> {};

TEST_P(ViewerFaultTest, EndsThatPeerOnlyAndTheSessionStaysRegistered) {
  test::FakePeerScript script;
  if (GetParam() == ViewerFault::AnswerDoesNotParse) script.answer_error = "answer SDP does not parse";
  peers_ = std::make_shared<test::FakePeerFactory>(script);
  start_service();
  run_host();
  next(Kind::Connected);
  // A first viewer connected, then a second whose message is at fault.
  for (int viewer = 0; viewer < 2; ++viewer) {
    service_->viewer_join(HOST_ID);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(service_->next_viewer_frame(WAIT));
  }
  auto built = peers_->built();
  ASSERT_EQ(built.size(), 2U);
  std::string error = test::FakePeerConnection::CLOSED_ERROR;
  std::string what = "answer";
  switch (GetParam()) {
    case ViewerFault::AnswerDoesNotParse:
      error = "answer SDP does not parse";
      service_->viewer_send(R"({"type":"signal","data":{"kind":"answer","sdp":"garbage"}})");
      break;
    case ViewerFault::AnswerAfterThePeerClosed:
      built[1]->close_now();
      service_->viewer_send(R"({"type":"signal","data":{"kind":"answer","sdp":"v=0\r\n"}})");
      break;
    case ViewerFault::CandidateForAClosedPeer:
      built[1]->close_now();
      what = "ICE candidate";
      service_->viewer_send(R"({"type":"signal","data":{"kind":"ice","candidate":"candidate:2 typ relay"}})");
      break;
  }
  // Still registered and reading: frames are handled in order, so the pong
  // comes after the fault was dealt with.
  service_->ping_host("still-here");
  for (;;) {
    auto event = service_->next_host_event(WAIT);
    ASSERT_TRUE(event) << "no pong";
    ASSERT_NE(event->kind, Kind::Disconnected);
    if (event->kind == Kind::Pong) break;
  }
  EXPECT_EQ(built[1]->close_calls(), 1);
  EXPECT_FALSE(built[0]->closed());
  // A third viewer gets its offer.
  service_->viewer_join(HOST_ID);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(service_->next_viewer_frame(WAIT));
  EXPECT_EQ(peers_->built().size(), 3U);
  EXPECT_FALSE(built[0]->outbox()->closed());
  EXPECT_EQ(lines_.err(), std::vector<std::string>{viewer_message_refused_line(what, error)});
  const auto out = lines_.out();
  EXPECT_EQ(std::count(out.begin(), out.end(), registered_line(format_display_id(HOST_ID))), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewerFaultTest,
                         ::testing::Values(ViewerFault::AnswerDoesNotParse,
                                           ViewerFault::AnswerAfterThePeerClosed,
                                           ViewerFault::CandidateForAClosedPeer),
                         viewer_fault_name);

}  // namespace
}  // namespace corvel

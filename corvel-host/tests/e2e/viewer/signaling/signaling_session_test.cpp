// The signaling session: registration, keep-alive, clean ends, connect failures, viewers.
#include "viewer/signaling/signaling_session.h"

#include "signaling_session_fixture.h"

namespace corvel {
namespace {

using namespace signaling_test;

TEST_F(SignalingSessionTest, RegistersAsksForTurnAndRepeatsBoth) {
  start_service();
  auto timing = short_timing();
  timing.register_keepalive = 100ms;
  timing.turn_cred_refresh = 250ms;
  run_host(timing);

  EXPECT_EQ(service_->next_host_text(WAIT), register_message(HOST_ID, TOKEN));
  EXPECT_EQ(service_->next_host_text(WAIT), turn_cred_request_message());
  std::vector<std::chrono::steady_clock::time_point> registers;
  int turn_requests = 1;
  while (registers.size() < 3 || turn_requests < 2) {
    auto event = next(Kind::Text);
    ASSERT_EQ(event.connection, 1);
    if (event.text == turn_cred_request_message()) {
      ++turn_requests;
    } else {
      ASSERT_EQ(event.text, register_message(HOST_ID, TOKEN));
      registers.push_back(event.at);
    }
  }
  // Timers never fire early; half the period leaves room for delivery.
  EXPECT_GE(registers[2] - registers[1], timing.register_keepalive / 2);
  EXPECT_EQ(lines_.out().front(), registered_line("ABC-DEFG-HJKM"));

  service_->ping_host("ping-payload");
  EXPECT_EQ(next(Kind::Pong).text, "ping-payload");
  EXPECT_TRUE(lines_.err().empty());
}

TEST_F(SignalingSessionTest, SilenceEndsTheSessionAndTheNextStartsAfterThePause) {
  start_service().go_silent(true);
  auto timing = short_timing();
  timing.silence_timeout = 300ms;
  timing.register_keepalive = 100ms;  // the host's own frames do not count
  run_host(timing);

  auto first = next(Kind::Connected);
  auto ended = next(Kind::Disconnected);
  auto second = next(Kind::Connected);
  EXPECT_EQ(first.connection, 1);
  EXPECT_EQ(ended.connection, 1);
  EXPECT_EQ(second.connection, 2);
  EXPECT_GE(second.at - ended.at, timing.reconnect_delay / 2);
  ASSERT_TRUE(lines_.wait_err([](const auto& err) { return !err.empty(); }));
  auto err = lines_.err();
  EXPECT_EQ(err.front(), silence_line());
  for (const auto& line : err) EXPECT_FALSE(ends_with(line, "; reconnecting in 3s")) << line;
}

TEST_F(SignalingSessionTest, FramesOfAnyKindKeepTheSessionAlive) {
  start_service();
  auto timing = short_timing();
  timing.silence_timeout = 400ms;
  run_host(timing);
  next(Kind::Connected);
  // Well past the silence limit in total, but never silent that long.
  for (int i = 0; i < 8; ++i) {
    if (i % 3 == 0) service_->send_to_host("not json");
    if (i % 3 == 1) service_->send_binary_to_host(std::string("\x00\x01", 2));
    if (i % 3 == 2) service_->ping_host("p");
    std::this_thread::sleep_for(100ms);
  }
  std::vector<HostEvent> events;
  while (auto e = service_->next_host_event(0ms)) events.push_back(*e);
  for (const auto& e : events) EXPECT_NE(e.kind, Kind::Disconnected);
  EXPECT_TRUE(lines_.err().empty());
}

struct CleanEndCase {
  const char* name;
  void (SignalingService::*end)();
};

class CleanEndTest : public SignalingSessionTest, public ::testing::WithParamInterface<CleanEndCase> {};

TEST_P(CleanEndTest, EndsWithoutALineAndReconnects) {
  start_service();
  run_host();
  next(Kind::Connected);
  (service_.get()->*GetParam().end)();
  EXPECT_EQ(next(Kind::Disconnected).connection, 1);
  EXPECT_EQ(next(Kind::Connected).connection, 2);
  EXPECT_TRUE(lines_.err().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanEndTest,
                         ::testing::Values(CleanEndCase{"close_frame", &SignalingService::close_host},
                                           CleanEndCase{"dropped", &SignalingService::drop_host}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

enum class Refusal { HandshakeRefused, UntrustedCa, WrongHostName, StalledHandshake, NotWss };

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& refusal) {
  static const char* const NAMES[] = {"handshake_refused", "untrusted_ca", "wrong_host_name",
                                      "stalled_handshake", "not_wss"};
  return NAMES[static_cast<int>(refusal.param)];
}

class ConnectFailureTest : public SignalingSessionTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConnectFailureTest, EndsWithAnErrorLineEachAttempt) {
  std::string url;
  std::optional<std::string> trust;
  std::string expected;
  StalledListener stalled;
  auto timing = short_timing();
  e2e::TestCa trusted(dir_.path(), "trusted");
  switch (GetParam()) {
    case Refusal::HandshakeRefused:
      start_service().refuse_handshakes(true);
      url = service_->url();
      trust = service_->ca_file().string();
      expected = "signaling WebSocket handshake: ";
      break;
    case Refusal::UntrustedCa: {
      e2e::TestCa rogue(dir_.path(), "rogue");
      start_service(serving(rogue.issue("rogue-localhost", {"DNS:localhost", "IP:127.0.0.1"})));
      url = service_->url();
      trust = trusted.cert_file().string();
      expected = "signaling TLS: certificate verify failed (unable to get local issuer certificate)";
      break;
    }
    case Refusal::WrongHostName:
      start_service(serving(trusted.issue("elsewhere", {"DNS:elsewhere.example"})));
      url = service_->url();
      trust = trusted.cert_file().string();
      expected = "signaling TLS: certificate verify failed (hostname mismatch)";
      break;
    case Refusal::StalledHandshake:
      url = "wss://127.0.0.1:" + std::to_string(stalled.port());
      timing.connect_timeout = 300ms;
      expected = "signaling connect timed out after 300 ms";
      break;
    case Refusal::NotWss:
      url = "ws://localhost:1";
      expected = "signaling URL is not wss://";
      break;
  }
  run_host(url, trust, timing);
  ASSERT_TRUE(lines_.wait_err([](const auto& err) { return err.size() >= 2; }));
  for (const auto& line : lines_.err()) {
    EXPECT_TRUE(line.starts_with("webrtc: " + expected)) << line;
    EXPECT_TRUE(ends_with(line, "; reconnecting in 3s")) << line;
  }
  if (service_) {
    while (auto event = service_->next_host_event(0ms)) EXPECT_NE(event->kind, Kind::Connected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectFailureTest,
                         ::testing::Values(Refusal::HandshakeRefused, Refusal::UntrustedCa,
                                           Refusal::WrongHostName, Refusal::StalledHandshake,
                                           Refusal::NotWss),
                         refusal_name);

TEST_F(SignalingSessionTest, ViewerSessionThroughTheService) {
  start_service();
  run_host();
  EXPECT_EQ(service_->next_host_text(WAIT), register_message(HOST_ID, TOKEN));
  EXPECT_EQ(service_->next_host_text(WAIT), turn_cred_request_message());
  service_->viewer_join(HOST_ID);

  test::FakePeerScript script;
  EXPECT_EQ(service_->next_viewer_frame(WAIT), local_candidate_message(script.local_candidates[0]));
  EXPECT_EQ(service_->next_viewer_frame(WAIT), local_candidate_message(script.local_candidates[1]));
  auto offer = service_->next_viewer_frame(WAIT);
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->starts_with(R"({"data":{"kind":"offer","sdp":"v=0\r\n)")) << *offer;

  service_->viewer_send(R"({"type":"signal","data":{"kind":"answer","sdp":"v=0\r\n",)"
                        R"("candidates":[{"candidate":"candidate:1 typ host","sdpMLineIndex":0}]}})");
  auto built = peers_->built();
  ASSERT_EQ(built.size(), 1U);
  // The turn reply came before the join on the same connection.
  EXPECT_EQ(built[0]->turn_at_build(),
            (TurnCredential{e2e::TurnReply{}.urls, e2e::TurnReply{}.username, e2e::TurnReply{}.credential}));

  // A new session forgets the peer and the old one stops queueing.
  service_->close_host();
  next(Kind::Disconnected);
  EXPECT_EQ(next(Kind::Connected).connection, 2);
  service_->viewer_send(R"({"type":"signal","data":{"kind":"ice","candidate":"candidate:2 typ relay"}})");
  service_->send_to_host(R"({"type":"turn-cred"})");  // a frame after it, to know it was read
  EXPECT_EQ(built[0]->answers(), std::vector<std::string>{"v=0\r\n"});
  EXPECT_EQ(built[0]->candidates(),
            (std::vector<test::AddedCandidate>{{"candidate:1 typ host", std::nullopt, 0}}));
  EXPECT_TRUE(built[0]->outbox()->closed());
  EXPECT_FALSE(built[0]->outbox()->push_text("late"));
  EXPECT_TRUE(lines_.err().empty());
}

// A viewer over its own WebSocket, as a browser page talks to the service.
TEST_F(SignalingSessionTest, ViewerOverAWebSocketGetsCandidatesThenTheOffer) {
  start_service();
  run_host();
  next(Kind::Connected);

  // The host's own connect code, used here by the viewer side.
  asio::io_context io;
  std::optional<Result<SignalingConnection>> connected;
  const TlsTrust trust{.extra_ca_file = service_->ca_file().string()};
  const std::string url = service_->url();
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { connected = co_await connect_signaling(url, trust, WAIT); },
      asio::detached);
  io.run();
  ASSERT_TRUE(connected && *connected);
  SignalingSocket& viewer = *(*connected)->socket;
  viewer.write(asio::buffer(std::string(R"({"type":"join","code":")") + HOST_ID + "\"}"));

  test::FakePeerScript script;
  std::vector<std::string> frames;
  for (int i = 0; i < 3; ++i) {
    beast::flat_buffer buffer;
    viewer.read(buffer);
    frames.push_back(beast::buffers_to_string(buffer.data()));
  }
  EXPECT_EQ(frames[0], local_candidate_message(script.local_candidates[0]));
  EXPECT_EQ(frames[1], local_candidate_message(script.local_candidates[1]));
  EXPECT_TRUE(frames[2].starts_with(R"({"data":{"kind":"offer",)")) << frames[2];

  viewer.write(asio::buffer(std::string(R"({"type":"signal","data":{"kind":"answer","sdp":"v=1"}})")));
  test::eventually([&] { return !peers_->built().at(0)->answers().empty(); }, WAIT);
  EXPECT_EQ(peers_->built().at(0)->answers(), std::vector<std::string>{"v=1"});
}

// The trusted roots are loaded once, not at every retry; a file that does not
// load is not kept, so a later attempt reads it again.
TEST_F(SignalingSessionTest, ConnectionsOfOneTrustShareItsTlsContext) {
  start_service();
  const std::string url = service_->url();
  const std::filesystem::path ca_copy = service_->ca_file().string() + ".later";
  const TlsTrust trust{.extra_ca_file = ca_copy.string()};
  asio::io_context io;  // outlives the connections' sockets
  auto connect = [&] {
    io.restart();
    std::optional<Result<SignalingConnection>> connected;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { connected = co_await connect_signaling(url, trust, WAIT); },
        asio::detached);
    io.run();
    return std::move(connected).value();
  };
  auto missing = connect();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("signaling TLS extra CA file")) << missing.error().message;

  std::filesystem::copy_file(service_->ca_file(), ca_copy);
  auto first = connect();
  auto second = connect();
  std::filesystem::remove(ca_copy);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(first->tls.get(), second->tls.get());
}

}  // namespace
}  // namespace corvel

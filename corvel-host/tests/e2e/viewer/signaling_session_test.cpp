#include "viewer/signaling_session.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/config.h"
#include "signaling_service.h"
#include "support/fake_peer_connection.h"
#include "support/temp_dir.h"
#include "test/eventually.h"
#include "viewer/rtc_runtime.h"
#include "viewer/signaling_messages.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using e2e::HostEvent;
using e2e::SignalingService;
using Kind = HostEvent::Kind;

constexpr auto WAIT = 10s;
const std::string HOST_ID = "ABCDEFGHJKM";
const std::string TOKEN = "registration-token";

SignalingTiming short_timing() {
  return {.register_keepalive = 10s,
          .turn_cred_refresh = 10s,
          .silence_timeout = 10s,
          .reconnect_delay = 200ms,
          .connect_timeout = 5s};
}

class CollectedLines {
 public:
  SignalingLines sink() {
    return {.out = [this](std::string_view l) { add(out_, l); }, .err = [this](std::string_view l) { add(err_, l); }};
  }
  // Waits until the standard-error lines satisfy `done`.
  bool wait_err(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, WAIT, [&] { return done(err_); });
  }
  std::vector<std::string> out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::vector<std::string> err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  void add(std::vector<std::string>& to, std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      to.emplace_back(line);
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

class SignalingSessionTest : public ::testing::Test {
 protected:
  SignalingSessionTest() : ctx_(make_context()) {}
  ~SignalingSessionTest() override {
    if (runtime_) runtime_->stop();
    if (runner_.joinable()) runner_.join();
    runtime_.reset();
  }

  static RtcHostContext make_context() {
    Config config;
    config.host_id = HOST_ID;
    config.reg_token = TOKEN;
    return make_rtc_host_context(make_shared_state(std::move(config)));
  }

  SignalingService& start_service(e2e::ServiceOptions options = {}) {
    service_ = std::make_unique<SignalingService>(dir_.path(), std::move(options));
    return *service_;
  }

  void run_host(std::string url, std::optional<std::string> extra_ca, SignalingTiming timing = short_timing()) {
    SignalingSetup setup{.url = std::move(url),
                         .trust = {.extra_ca_file = std::move(extra_ca)},
                         .build_peer = peers_->builder(),
                         .timing = timing,
                         .lines = lines_.sink()};
    auto runtime = RtcRuntime::create(2);
    ASSERT_TRUE(runtime);
    runtime_ = std::move(*runtime);
    asio::co_spawn(asio::make_strand(runtime_->io()), signaling_reconnect_loop(ctx_, std::move(setup)),
                   asio::detached);
    runner_ = std::thread([r = runtime_.get()] { r->run(); });
  }

  void run_host(SignalingTiming timing = short_timing()) {
    run_host(service_->url(), service_->ca_file().string(), timing);
  }

  // The next host event of `kind`, skipping the others.
  HostEvent next(Kind kind) {
    for (;;) {
      auto event = service_->next_host_event(WAIT);
      if (!event) {
        ADD_FAILURE() << "no host event";
        return {};
      }
      if (event->kind == kind) return *event;
    }
  }

  test::TempDir dir_;
  std::unique_ptr<SignalingService> service_;
  std::shared_ptr<test::FakePeerFactory> peers_ = std::make_shared<test::FakePeerFactory>();
  CollectedLines lines_;
  RtcHostContext ctx_;
  std::unique_ptr<RtcRuntime> runtime_;
  std::thread runner_;
};

bool ends_with(const std::string& text, std::string_view tail) { return text.ends_with(tail); }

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
    auto event = next(Kind::text);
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
  EXPECT_EQ(next(Kind::pong).text, "ping-payload");
  EXPECT_TRUE(lines_.err().empty());
}

TEST_F(SignalingSessionTest, SilenceEndsTheSessionAndTheNextStartsAfterThePause) {
  start_service().go_silent(true);
  auto timing = short_timing();
  timing.silence_timeout = 300ms;
  timing.register_keepalive = 100ms;  // the host's own frames do not count
  run_host(timing);

  auto first = next(Kind::connected);
  auto ended = next(Kind::disconnected);
  auto second = next(Kind::connected);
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
  next(Kind::connected);
  // Well past the silence limit in total, but never silent that long.
  for (int i = 0; i < 8; ++i) {
    if (i % 3 == 0) service_->send_to_host("not json");
    if (i % 3 == 1) service_->send_binary_to_host(std::string("\x00\x01", 2));
    if (i % 3 == 2) service_->ping_host("p");
    std::this_thread::sleep_for(100ms);
  }
  std::vector<HostEvent> events;
  while (auto e = service_->next_host_event(0ms)) events.push_back(*e);
  for (const auto& e : events) EXPECT_NE(e.kind, Kind::disconnected);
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
  next(Kind::connected);
  (service_.get()->*GetParam().end)();
  EXPECT_EQ(next(Kind::disconnected).connection, 1);
  EXPECT_EQ(next(Kind::connected).connection, 2);
  EXPECT_TRUE(lines_.err().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanEndTest,
                         ::testing::Values(CleanEndCase{"close_frame", &SignalingService::close_host},
                                           CleanEndCase{"dropped", &SignalingService::drop_host}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A listener that never accepts: TCP connects, TLS never answers.
class StalledListener {
 public:
  StalledListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~StalledListener() { close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

e2e::ServiceOptions serving(e2e::TestCertificate certificate) {
  e2e::ServiceOptions options;
  options.certificate = std::move(certificate);
  return options;
}

enum class Refusal { handshake_refused, untrusted_ca, wrong_host_name, stalled_handshake, not_wss };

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
    case Refusal::handshake_refused:
      start_service().refuse_handshakes(true);
      url = service_->url();
      trust = service_->ca_file().string();
      expected = "signaling WebSocket handshake: ";
      break;
    case Refusal::untrusted_ca: {
      e2e::TestCa rogue(dir_.path(), "rogue");
      start_service(serving(rogue.issue("rogue-localhost", {"DNS:localhost", "IP:127.0.0.1"})));
      url = service_->url();
      trust = trusted.cert_file().string();
      expected = "signaling TLS: certificate verify failed";
      break;
    }
    case Refusal::wrong_host_name:
      start_service(serving(trusted.issue("elsewhere", {"DNS:elsewhere.example"})));
      url = service_->url();
      trust = trusted.cert_file().string();
      expected = "signaling TLS: certificate verify failed";
      break;
    case Refusal::stalled_handshake:
      url = "wss://127.0.0.1:" + std::to_string(stalled.port());
      timing.connect_timeout = 300ms;
      expected = "signaling connect timed out after 300 ms";
      break;
    case Refusal::not_wss:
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
    while (auto event = service_->next_host_event(0ms)) EXPECT_NE(event->kind, Kind::connected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectFailureTest,
                         ::testing::Values(Refusal::handshake_refused, Refusal::untrusted_ca,
                                           Refusal::wrong_host_name, Refusal::stalled_handshake,
                                           Refusal::not_wss),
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
  EXPECT_EQ(built[0]->turn_at_build(), (TurnCredential{e2e::TurnReply{}.urls, e2e::TurnReply{}.username,
                                                        e2e::TurnReply{}.credential}));

  // A new session forgets the peer and the old one stops queueing.
  service_->close_host();
  next(Kind::disconnected);
  EXPECT_EQ(next(Kind::connected).connection, 2);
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
  next(Kind::connected);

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
  refused_tcp,
  untrusted_certificate,
  stalled_handshake,
  close_mid_offer,
  silence,
  junk_flood,
  invalid_text_frame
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
    if (GetParam().fault == Fault::stalled_handshake) timing.connect_timeout = 300ms;
    if (GetParam().fault == Fault::silence) timing.silence_timeout = 300ms;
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
      ASSERT_NE(event->kind, Kind::disconnected);
      if (event->kind == Kind::pong && event->text == payload) return;
    }
  }

  void flood_with_junk(int frames) {
    const std::vector<std::string> junk{
        "not json", "[]", "{}", "null", R"({"type":5})", R"({"type":"unknown"})", R"({"type":"signal"})",
        R"({"type":"signal","data":{"kind":"answer","sdp":"v=0"}})",
        R"({"type":"signal","data":{"kind":"ice","candidate":7}})", R"({"type":"turn-cred","urls":"x"})",
        R"({"type":"viewer-joined)", std::string(60'000, '{')};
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
    case Fault::refused_tcp:
      url = "wss://127.0.0.1:" + std::to_string(closed_port());
      break;
    case Fault::untrusted_certificate: {
      e2e::TestCa rogue(dir_.path(), "rogue");
      start_service(serving(rogue.issue("rogue-localhost", {"DNS:localhost", "IP:127.0.0.1"})));
      url = service_->url();
      trust = trusted.cert_file().string();
      break;
    }
    case Fault::stalled_handshake:
      url = "wss://127.0.0.1:" + std::to_string(stalled.port());
      break;
    case Fault::close_mid_offer:
    case Fault::silence:
    case Fault::junk_flood:
    case Fault::invalid_text_frame:
      start_service();
      url = service_->url();
      trust = service_->ca_file().string();
      break;
  }
  if (c.fault == Fault::silence) service_->go_silent(true);

  {
    SoloSession session(ctx_, setup(url, trust));
    if (c.fault == Fault::close_mid_offer) {
      next(Kind::connected);
      service_->viewer_join(HOST_ID);
      test::eventually([&] { return !peers_->built().empty() && peers_->built()[0]->offer_held(); }, WAIT);
      ASSERT_FALSE(peers_->built().empty());
      service_->close_host();
      // Let the close frame arrive while the offer is still being made.
      std::this_thread::sleep_for(100ms);
      ASSERT_TRUE(peers_->built()[0]->release_offer());
    }
    if (c.fault == Fault::junk_flood) {
      next(Kind::connected);
      flood_with_junk(10'000);
      service_->ping_host("after-the-flood");
      expect_pong_without_disconnect("after-the-flood");
      service_->close_host();
    }
    if (c.fault == Fault::invalid_text_frame) {
      // Not UTF-8 in a text frame: the WebSocket layer fails the connection.
      next(Kind::connected);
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
      c.fault == Fault::silence ? std::vector<std::string>{silence_line()} : std::vector<std::string>{};
  EXPECT_EQ(lines_.err(), expected_err);

  // Back to a healthy service: the next session registers again.
  if (!service_ || c.fault == Fault::untrusted_certificate) {
    service_.reset();
    start_service();
  }
  service_->go_silent(false);
  while (service_->next_host_event(0ms)) {
  }
  SoloSession again(ctx_, setup(service_->url(), service_->ca_file().string()));
  next(Kind::connected);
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

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalingFaultTest,
    ::testing::Values(
        FaultCase{"refused_tcp", Fault::refused_tcp, "signaling connect: Connection refused", false},
        FaultCase{"untrusted_certificate", Fault::untrusted_certificate, "signaling TLS: certificate verify failed",
                  false},
        FaultCase{"stalled_handshake", Fault::stalled_handshake, "signaling connect timed out after 300 ms", false},
        FaultCase{"close_mid_offer", Fault::close_mid_offer, "", true},
        FaultCase{"silence", Fault::silence, "", true}, FaultCase{"junk_flood", Fault::junk_flood, "", true},
        FaultCase{"invalid_text_frame", Fault::invalid_text_frame, "signaling read: ", true}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Faults of one viewer's messages: they end that viewer's connection only.
enum class ViewerFault { answer_does_not_parse, answer_after_the_peer_closed, candidate_for_a_closed_peer };

std::string viewer_fault_name(const ::testing::TestParamInfo<ViewerFault>& fault) {
  static const char* const NAMES[] = {"answer_does_not_parse", "answer_after_the_peer_closed",
                                      "candidate_for_a_closed_peer"};
  return NAMES[static_cast<int>(fault.param)];
}

class ViewerFaultTest : public SignalingSessionTest, public ::testing::WithParamInterface<ViewerFault> {};

TEST_P(ViewerFaultTest, EndsThatPeerOnlyAndTheSessionStaysRegistered) {
  test::FakePeerScript script;
  if (GetParam() == ViewerFault::answer_does_not_parse) script.answer_error = "answer SDP does not parse";
  peers_ = std::make_shared<test::FakePeerFactory>(script);
  start_service();
  run_host();
  next(Kind::connected);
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
    case ViewerFault::answer_does_not_parse:
      error = "answer SDP does not parse";
      service_->viewer_send(R"({"type":"signal","data":{"kind":"answer","sdp":"garbage"}})");
      break;
    case ViewerFault::answer_after_the_peer_closed:
      built[1]->close_now();
      service_->viewer_send(R"({"type":"signal","data":{"kind":"answer","sdp":"v=0\r\n"}})");
      break;
    case ViewerFault::candidate_for_a_closed_peer:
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
    ASSERT_NE(event->kind, Kind::disconnected);
    if (event->kind == Kind::pong) break;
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
                         ::testing::Values(ViewerFault::answer_does_not_parse,
                                           ViewerFault::answer_after_the_peer_closed,
                                           ViewerFault::candidate_for_a_closed_peer),
                         viewer_fault_name);

}  // namespace
}  // namespace corvel

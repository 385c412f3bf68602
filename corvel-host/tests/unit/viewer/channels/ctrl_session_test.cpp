#include "viewer/channels/ctrl_session.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/authgate.h"
#include "core/shared_state.h"
#include "viewer/peer/ice_servers.h"

namespace corvel {
namespace {

constexpr std::string_view OFFER =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "a=fingerprint:sha-256 AB:CD:EF  \r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=fingerprint:sha-256 00:11\r\n";

TEST(SdpFingerprint, FirstLineTrimmed) {
  EXPECT_EQ(sdp_fingerprint(OFFER), "sha-256 AB:CD:EF");
  EXPECT_EQ(sdp_fingerprint("a=fingerprint: sha-256 01:02  \n"), "sha-256 01:02");
  EXPECT_EQ(sdp_fingerprint("v=0\n  a=fingerprint:x"), "x");  // last line without LF
  EXPECT_EQ(sdp_fingerprint("v=0\r\na=fingerprint\r\n"), "");
  EXPECT_EQ(sdp_fingerprint(""), "");
}

TEST(SdpFingerprint, InvalidUtf8LineIsKeptUntrimmed) {
  // Overlong and stray continuation bytes: nothing is decoded, nothing trimmed.
  const std::string value = "\xE0\x80\x9F\x9F\x9F\x9F\x9F\x9F\xAF\xAF\x80\x83 ";
  EXPECT_EQ(sdp_fingerprint("v=0\r\na=fingerprint:" + value + "\r\n"), value);
  EXPECT_EQ(sdp_fingerprint("a=fingerprint:\x80"), "\x80");
}

TEST(AuthAnswer, HexAndHmac) {
  const std::array<std::uint8_t, 4> bytes{0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(encode_hex_lower(bytes), "000fa0ff");
  EXPECT_EQ(encode_hex_lower({}), "");
  // RFC 4231 test case 2.
  EXPECT_EQ(expected_auth_answer("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_FALSE(auth_answer_matches("", ""));
  EXPECT_TRUE(auth_answer_matches("ab", "ab"));
  EXPECT_FALSE(auth_answer_matches("ab", "aB"));
  EXPECT_FALSE(auth_answer_matches("a", "ab"));
}

TEST(IceServers, StunAloneOrWithTurn) {
  const auto alone = build_ice_servers("stun:stun.example:19302", std::nullopt);
  ASSERT_EQ(alone.size(), 1U);
  EXPECT_EQ(alone[0], (IceServer{{"stun:stun.example:19302"}, "", ""}));
  const TurnCredential turn{{"turn:t.example:3478?transport=udp", "turns:t.example:5349"}, "u", "p"};
  const auto both = build_ice_servers("stun:stun.example:19302", turn);
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[1], (IceServer{turn.urls, "u", "p"}));
}

TEST(IceServers, EachUrlAsTheAgentTakesIt) {
  struct Case {
    const char* url;
    std::optional<AgentIceServer> taken;
  };
  const Case cases[] = {
      {"stun:stun.example:19302", AgentIceServer{false, "stun.example", 19302, "", ""}},
      {"stun:stun.example", AgentIceServer{false, "stun.example", 3478, "", ""}},
      {"stun://10.0.0.1:3478", AgentIceServer{false, "10.0.0.1", 3478, "", ""}},
      {"stun:[2001:db8::1]:5000", AgentIceServer{false, "2001:db8::1", 5000, "", ""}},
      {"turn:t.example:3478?transport=udp", AgentIceServer{true, "t.example", 3478, "1700:user", "a/b+c="}},
      {"turn:t.example", AgentIceServer{true, "t.example", 3478, "1700:user", "a/b+c="}},
      // The agent relays over UDP only.
      {"turn:t.example:3478?transport=tcp", std::nullopt},
      {"turns:t.example:5349", std::nullopt},
      {"turns:t.example:5349?transport=udp", std::nullopt},
      {"stun:stun.example?transport=udp", std::nullopt},
      {"http://x:1", std::nullopt},
      {"stun:", std::nullopt},
      {"stun:host:", std::nullopt},
      {"stun:host:0", std::nullopt},
      {"stun:host:65536", std::nullopt},
      {"stun:host:12ab", std::nullopt},
      {"stun:[::1", std::nullopt},
      {"turn:user@host:3478", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(agent_ice_server(c.url, "1700:user", "a/b+c="), c.taken) << c.url;

  const TurnCredential turn{{"turns:t.example:5349", "turn:t.example:3478?transport=udp"}, "u", "p"};
  const auto taken = agent_ice_servers(build_ice_servers("stun:stun.example:19302", turn));
  ASSERT_EQ(taken.size(), 2U);
  EXPECT_EQ(taken[0], (AgentIceServer{false, "stun.example", 19302, "", ""}));
  EXPECT_EQ(taken[1], (AgentIceServer{true, "t.example", 3478, "u", "p"}));
}

class FakePort final : public CtrlPort {
 public:
  bool send_text(std::string_view text) override {
    sent.emplace_back(text);
    return !closed;
  }
  std::optional<std::string> local_description_sdp() override { return sdp; }
  void close() override {
    ++closes;
    closed = true;
  }

  std::optional<std::string> sdp = std::string(OFFER);
  std::vector<std::string> sent;
  int closes = 0;
  bool closed = false;
};

struct FakeGate {
  bool locked = false;
  int failures = 0;
  int resets = 0;
  int wrong_answers = 0;
  AuthGateOps ops() {
    return {.is_locked = [this] { return locked; },
            .record_failure =
                [this] {
                  ++failures;
                  locked = true;
                },
            .count_wrong_answer =
                [this] {
                  ++wrong_answers;
                  return false;
                },
            .reset =
                [this] {
                  ++resets;
                  locked = false;
                }};
  }
};

class CtrlSession : public ::testing::Test {
 protected:
  CtrlSession() : state(make_shared_state(Config{})), host(make_rtc_host_context(state)) {
    viewer.auth_key = "secret";
    host.display_count = 2;
  }

  std::string right_answer() const { return expected_auth_answer("secret", "sha-256 AB:CD:EF"); }

  void send(std::string_view message) {
    const AuthGateOps ops = gate.ops();
    const InputLineParser parse = [](std::string_view line) -> std::optional<InputEvent> {
      if (line == "lu") return LeftUp{};
      return std::nullopt;
    };
    handle_ctrl_message(message, CtrlContext{viewer, host, port, ops, parse});
  }
  void authenticate() {
    send("auth " + right_answer() + "\n");
    ASSERT_TRUE(viewer.authenticated.load());
    port.sent.clear();
  }
  std::vector<InputEvent> input() {
    std::vector<InputEvent> events;
    while (auto e = state.input_rx->try_receive()) events.push_back(*e);
    return events;
  }

  SharedState state;
  RtcHostContext host;
  ViewerState viewer;
  FakePort port;
  FakeGate gate;
};

TEST_F(CtrlSession, AnswerChecks) {
  std::string upper = right_answer();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string a63 = right_answer().substr(0, 63);
  const std::string a65 = right_answer() + "0";
  send("auth " + upper + "\nauth " + a63 + "\nauth " + a65 + "\nauth\n");
  EXPECT_EQ(port.sent, (std::vector<std::string>{"auth bad\n", "auth bad\n", "auth bad\n"}));
  EXPECT_EQ(viewer.auth_attempts.load(), 3);
  send("auth " + right_answer().substr(0, 10));  // unfinished line waits
  EXPECT_EQ(port.sent.size(), 3U);
  send(right_answer().substr(10) + "\n");
  EXPECT_TRUE(viewer.authenticated.load());
  EXPECT_EQ(port.sent.back(), "auth ok\n");
  EXPECT_EQ(gate.resets, 1);
  EXPECT_EQ(viewer.auth_attempts.load(), 3);
  send("auth " + right_answer() + "\n");  // a second answer gets no reply
  EXPECT_EQ(port.sent.size(), 4U);
}

TEST_F(CtrlSession, TwoSpacesBeforeAnswerAccepted) {
  send("auth  " + right_answer() + " \r\n");
  EXPECT_EQ(port.sent, (std::vector<std::string>{"auth ok\n"}));
}

TEST_F(CtrlSession, NoLocalDescriptionChecksEmptyFingerprint) {
  port.sdp.reset();
  send("auth " + expected_auth_answer("secret", "") + "\n");
  EXPECT_TRUE(viewer.authenticated.load());
}

TEST_F(CtrlSession, FiveRejectionsLockAndClose) {
  std::string message;
  for (int i = 0; i < 6; ++i) message += "auth 00\n";
  testing::internal::CaptureStdout();
  send(message);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(port.sent, (std::vector<std::string>{"auth bad\n", "auth bad\n", "auth bad\n", "auth bad\n",
                                                 "auth bad\n", "auth wait\n"}));
  EXPECT_EQ(out,
            "webrtc: auth rejected (attempt 1)\nwebrtc: auth rejected (attempt 2)\n"
            "webrtc: auth rejected (attempt 3)\nwebrtc: auth rejected (attempt 4)\n"
            "webrtc: auth rejected (attempt 5)\n");
  EXPECT_EQ(gate.failures, 1);
  EXPECT_EQ(port.closes, 1);
  EXPECT_EQ(viewer.auth_attempts.load(), 5);
}

TEST_F(CtrlSession, LockedGateAnswersWaitUnchecked) {
  gate.locked = true;
  send("auth " + right_answer() + "\n");
  EXPECT_EQ(port.sent, (std::vector<std::string>{"auth wait\n"}));
  EXPECT_FALSE(viewer.authenticated.load());
  EXPECT_EQ(viewer.auth_attempts.load(), 0);
  EXPECT_EQ(gate.resets, 0);
}

TEST_F(CtrlSession, CommandsActOnlyAfterAuthentication) {
  send("pli\nlu\nsnd on\nmode jpeg\nmon 1\n");
  EXPECT_FALSE(host.keyframe_request->load());
  EXPECT_EQ(host.shed_counter->load(), 0U);
  EXPECT_EQ(host.audio_listener_count->load(), 0U);
  EXPECT_EQ(host.selected_display->load(), 0U);
  EXPECT_TRUE(input().empty());
  EXPECT_TRUE(port.sent.empty());

  authenticate();
  send("p");
  send("li\n");
  EXPECT_TRUE(host.keyframe_request->load());
  EXPECT_EQ(host.shed_counter->load(), 1U);
  send("lu\nMode jpeg\nnonsense\n");
  EXPECT_EQ(input(), (std::vector<InputEvent>{LeftUp{}}));
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(CtrlSession, CountsClaimedOnceAndReleasedOnce) {
  authenticate();
  send("snd on\nsnd on\n");
  EXPECT_EQ(host.audio_listener_count->load(), 1U);
  EXPECT_TRUE(host.audio_wanted->load());
  send("snd off\nsnd off\n");
  EXPECT_EQ(host.audio_listener_count->load(), 0U);
  EXPECT_FALSE(host.audio_wanted->load());

  send("mode wc\n");  // never in JPEG mode: only a key-frame request
  EXPECT_TRUE(host.keyframe_request->exchange(false));
  EXPECT_EQ(host.jpeg_viewer_count->load(), 0U);
  send("mode jpeg\n");
  EXPECT_TRUE(viewer.jpeg_mode.load());
  EXPECT_FALSE(host.keyframe_request->load());
  EXPECT_EQ(host.jpeg_viewer_count->load(), 1U);
  EXPECT_TRUE(host.jpeg_wanted->load());
  send("mode wc\n");
  EXPECT_FALSE(viewer.jpeg_mode.load());
  EXPECT_EQ(host.jpeg_viewer_count->load(), 0U);
  EXPECT_FALSE(host.jpeg_wanted->load());
}

TEST_F(CtrlSession, MonClampsToLastDisplay) {
  authenticate();
  struct Case {
    std::string line;
    std::size_t selected;
  };
  // 2^64 is no display index: the selection stays as it was, where a wrap
  // would give 0 and a saturating parse the last display.
  for (const Case& c :
       {Case{"mon 1", 1}, Case{"mon +0", 0}, Case{"mon 5", 1}, Case{"mon 18446744073709551616", 7}}) {
    host.selected_display->store(7);
    host.keyframe_request->store(false);
    send(c.line + "\n");
    EXPECT_EQ(host.selected_display->load(), c.selected) << c.line;
  }
}

// Several connections answering against the real gate, on a clock of the test's own.
class Lockout : public ::testing::Test {
 protected:
  struct Connection {
    ViewerState viewer;
    FakePort port;
  };

  Lockout() : state(make_shared_state(Config{})), host(make_rtc_host_context(state)) {}

  Connection& connection() {
    auto& c = *connections.emplace_back(std::make_unique<Connection>());
    c.viewer.auth_key = "secret";
    return c;
  }
  void answer(Connection& c, std::string_view answer, int times = 1) {
    const AuthGateOps ops{.is_locked = [this] { return gate.is_locked(); },
                          .record_failure = [this] { gate.record_failure(); },
                          .count_wrong_answer = [this] { return gate.count_wrong_answer(); },
                          .reset = [this] { gate.reset(); }};
    const InputLineParser parse = [](std::string_view) { return std::optional<InputEvent>{}; };
    std::string message;
    for (int i = 0; i < times; ++i) message += "auth " + std::string(answer) + "\n";
    testing::internal::CaptureStdout();
    handle_ctrl_message(message, CtrlContext{c.viewer, host, c.port, ops, parse});
    (void)testing::internal::GetCapturedStdout();
  }
  static std::string right() { return expected_auth_answer("secret", "sha-256 AB:CD:EF"); }
  static std::vector<std::string> replies(std::initializer_list<std::pair<const char*, int>> runs) {
    std::vector<std::string> out;
    for (const auto& [reply, count] : runs) out.insert(out.end(), static_cast<std::size_t>(count), reply);
    return out;
  }

  using Clock = AuthGate::Clock;
  Clock::time_point now = Clock::time_point(std::chrono::seconds(1000));
  AuthGate gate{[this] { return now; }};
  SharedState state;
  RtcHostContext host;
  std::vector<std::unique_ptr<Connection>> connections;
};

TEST_F(Lockout, WrongAnswersSpreadOverConnectionsLockTheGate) {
  Connection& a = connection();
  Connection& b = connection();
  answer(a, "00", 4);
  answer(b, "00", 4);
  // The fifth wrong answer of the process, the first of b's, records the
  // failure and closes b; its later ones are not looked at.
  EXPECT_EQ(a.port.sent, replies({{"auth bad\n", 4}}));
  EXPECT_EQ(a.port.closes, 0);
  EXPECT_EQ(b.port.sent, replies({{"auth bad\n", 1}, {"auth wait\n", 3}}));
  EXPECT_EQ(b.port.closes, 1);
  EXPECT_EQ(gate.backoff_secs(), 60U);

  Connection& c = connection();
  answer(c, right());
  EXPECT_EQ(c.port.sent, replies({{"auth wait\n", 1}}));
  EXPECT_FALSE(c.viewer.authenticated.load());

  // After the 30 s lockout the count starts from nothing.
  now += std::chrono::seconds(30);
  Connection& d = connection();
  answer(d, "00", 4);
  EXPECT_EQ(d.port.closes, 0);
  answer(c, right());
  EXPECT_TRUE(c.viewer.authenticated.load());
}

TEST_F(Lockout, RightAnswerClearsTheCount) {
  Connection& a = connection();
  answer(a, "00", 4);
  answer(a, right());
  EXPECT_EQ(a.port.sent, replies({{"auth bad\n", 4}, {"auth ok\n", 1}}));
  // Counting starts again: 4 more wrong, over two connections, then right.
  Connection& b = connection();
  Connection& c = connection();
  answer(b, "00", 2);
  answer(c, "00", 2);
  answer(c, right());
  EXPECT_EQ(c.port.sent, replies({{"auth bad\n", 2}, {"auth ok\n", 1}}));
  EXPECT_FALSE(gate.is_locked());
  EXPECT_EQ(b.port.closes + c.port.closes, 0);
}

TEST_F(Lockout, OneConnectionsFifthRejectionStillLocksAfterAnotherLogin) {
  Connection& a = connection();
  answer(a, "00", 4);
  Connection& b = connection();
  answer(b, right());  // clears the process-wide count, not a's own
  answer(a, "00");
  EXPECT_EQ(a.port.closes, 1);
  EXPECT_TRUE(gate.is_locked());
}

TEST(PeerStateChange, ReleasesAndLeftButton) {
  SharedState state = make_shared_state(Config{});
  const RtcHostContext host = make_rtc_host_context(state);
  ViewerState a;
  a.authenticated = true;
  ViewerState b;
  claim_jpeg_viewer(a, *host.jpeg_viewer_count, *host.jpeg_wanted);
  claim_jpeg_viewer(b, *host.jpeg_viewer_count, *host.jpeg_wanted);
  claim_audio_listener(a, *host.audio_listener_count, *host.audio_wanted);
  testing::internal::CaptureStdout();
  on_peer_state_change(PeerState::Disconnected, a, host);
  EXPECT_EQ(host.jpeg_viewer_count->load(), 1U);
  EXPECT_TRUE(host.jpeg_wanted->load());
  EXPECT_EQ(host.audio_listener_count->load(), 1U);
  on_peer_state_change(PeerState::Failed, a, host);
  on_peer_state_change(PeerState::Connected, a, host);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "webrtc: peer connection state -> Disconnected\n"
            "webrtc: peer connection state -> Failed\n"
            "webrtc: peer connection state -> Connected\n");
  EXPECT_EQ(host.jpeg_viewer_count->load(), 1U);
  EXPECT_EQ(host.audio_listener_count->load(), 0U);
  EXPECT_FALSE(host.audio_wanted->load());
  int left_ups = 0;
  while (auto e = state.input_rx->try_receive()) left_ups += std::holds_alternative<LeftUp>(*e);
  EXPECT_EQ(left_ups, 2);
  // A count already at 0 stays 0.
  host.audio_listener_count->store(0);
  ViewerState c;
  claim_audio_listener(c, *host.audio_listener_count, *host.audio_wanted);
  host.audio_listener_count->store(0);
  release_audio_listener(c, *host.audio_listener_count, *host.audio_wanted);
  EXPECT_EQ(host.audio_listener_count->load(), 0U);
  EXPECT_FALSE(host.audio_wanted->load());
}

// A viewer that flooded the channel before it dropped still gets its button
// released.
TEST(PeerStateChange, ReleaseGetsThroughAFullInputChannel) {
  SharedState state = make_shared_state(Config{});
  const RtcHostContext host = make_rtc_host_context(state);
  const InputEvent down = LeftDown{};
  for (std::size_t i = 0; i <= INPUT_CHANNEL_CAPACITY; ++i) host.input_tx.send(down);
  ASSERT_EQ(state.input_rx->dropped(), 1U);
  ViewerState a;
  a.authenticated = true;
  testing::internal::CaptureStdout();
  on_peer_state_change(PeerState::Failed, a, host);
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(state.input_rx->dropped(), 1U);
  std::optional<InputEvent> last;
  std::size_t count = 0;
  while (auto e = state.input_rx->try_receive()) {
    last = std::move(e);
    ++count;
  }
  EXPECT_EQ(count, INPUT_CHANNEL_CAPACITY + 1);
  EXPECT_EQ(last, InputEvent(LeftUp{}));
}

// Only a viewer that proved the password can have pressed the button, so
// only its end releases it: a stranger who joins and leaves, however often,
// never lets go of the host user's drag.
TEST(PeerStateChange, LeftButtonReleaseOnlyForALoggedInViewer) {
  struct Row {
    PeerState state;
    bool authenticated;
    int left_ups;
  };
  const Row rows[] = {
      {PeerState::Disconnected, true, 1},  {PeerState::Failed, true, 1},     {PeerState::Closed, true, 1},
      {PeerState::Disconnected, false, 0}, {PeerState::Failed, false, 0},    {PeerState::Closed, false, 0},
      {PeerState::Connected, true, 0},     {PeerState::Connecting, true, 0}, {PeerState::New, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(peer_state_name(row.state)) +
                 (row.authenticated ? ", logged in" : ", not logged in"));
    SharedState state = make_shared_state(Config{});
    const RtcHostContext host = make_rtc_host_context(state);
    ViewerState viewer;
    viewer.authenticated = row.authenticated;
    claim_jpeg_viewer(viewer, *host.jpeg_viewer_count, *host.jpeg_wanted);
    testing::internal::CaptureStdout();
    on_peer_state_change(row.state, viewer, host);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), peer_state_line(row.state) + "\n");
    int left_ups = 0;
    int others = 0;
    while (auto e = state.input_rx->try_receive()) (std::holds_alternative<LeftUp>(*e) ? left_ups : others)++;
    EXPECT_EQ(left_ups, row.left_ups);
    EXPECT_EQ(others, 0);
    // The viewer's JPEG use ends on every drop, logged in or not.
    const bool dropped = row.state == PeerState::Disconnected || row.state == PeerState::Failed ||
                         row.state == PeerState::Closed;
    EXPECT_EQ(host.jpeg_viewer_count->load(), dropped ? 0U : 1U);
  }
}

}  // namespace
}  // namespace corvel

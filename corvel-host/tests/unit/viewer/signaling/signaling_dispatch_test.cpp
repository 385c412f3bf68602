#include "viewer/signaling/signaling_dispatch.h"

#include <gtest/gtest.h>

#include "support/fake_peer_connection.h"
#include "viewer/signaling/signaling_messages.h"

namespace corvel {
namespace {

using test::FakePeerFactory;
using test::FakePeerScript;

class DispatchTest : public ::testing::Test {
 protected:
  explicit DispatchTest(FakePeerScript script = {})
      : factory_(std::make_shared<FakePeerFactory>(std::move(script))),
        ctx_(make_rtc_host_context(make_shared_state(Config{}))) {
    state_.ctx = &ctx_;
    state_.build_peer = factory_->builder();
    state_.lines = {.out = [this](std::string_view l) { out_.emplace_back(l); },
                    .err = [this](std::string_view l) { err_.emplace_back(l); }};
    state_.outbox = std::make_shared<SignalOutbox>();
    state_.turn_cred_slot = std::make_shared<TurnCredSlot>();
  }

  Result<void> handle(std::string text) {
    Result<void> result = fail("not run");
    asio::io_context io;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result = co_await handle_signaling_text(text, state_); },
        asio::detached);
    io.run();
    return result;
  }

  std::vector<std::string> queued() {
    std::vector<std::string> texts;
    while (auto m = state_.outbox->pop()) texts.push_back(*m);
    return texts;
  }

  std::shared_ptr<FakePeerFactory> factory_;
  RtcHostContext ctx_;
  SignalingSessionState state_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

TEST_F(DispatchTest, IgnoredFramesChangeNothing) {
  for (const char* text : {"not json", "[1,2]", "{}", R"({"type":5})", R"({"type":"Viewer-Joined"})",
                           R"({"type":"offer"})", R"({"type":"signal","data":{"kind":"answer","sdp":"v=0"}})",
                           R"({"type":"signal","data":{"kind":"ice","candidate":"candidate:1 typ host"}})"}) {
    EXPECT_TRUE(handle(text)) << text;
  }
  EXPECT_TRUE(out_.empty());
  EXPECT_TRUE(factory_->built().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(DispatchTest, ViewerJoinedTricklesCandidatesThenSendsTheFullOffer) {
  ASSERT_TRUE(handle(R"({"type":"viewer-joined","extra":1})"));
  ASSERT_EQ(factory_->built().size(), 1U);
  FakePeerScript script;
  std::string full_sdp = script.offer_sdp;
  for (const auto& c : script.local_candidates) full_sdp += "a=" + c + "\r\n";
  EXPECT_EQ(queued(), (std::vector<std::string>{local_candidate_message(script.local_candidates[0]),
                                                local_candidate_message(script.local_candidates[1]),
                                                offer_message(full_sdp)}));
  EXPECT_EQ(out_, (std::vector<std::string>{viewer_joined_line(), gathering_complete_line()}));
  EXPECT_EQ(state_.current_peer, factory_->built()[0]);
}

TEST_F(DispatchTest, TwoJoinsInARowLeaveSignalsToTheSecondPeer) {
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  auto built = factory_->built();
  ASSERT_EQ(built.size(), 2U);
  EXPECT_EQ(state_.current_peer, built[1]);
  ASSERT_TRUE(handle(R"({"type":"signal","data":{"kind":"answer","sdp":"v=0\r\n"}})"));
  ASSERT_TRUE(handle(R"({"type":"signal","data":{"kind":"ice","candidate":"candidate:9 typ relay"}})"));
  EXPECT_TRUE(built[0]->answers().empty());
  EXPECT_TRUE(built[0]->candidates().empty());
  EXPECT_EQ(built[1]->answers(), std::vector<std::string>{"v=0\r\n"});
  EXPECT_EQ(built[1]->candidates().size(), 1U);
  EXPECT_EQ(out_.back(), "webrtc: remote ICE candidate (relay)");
}

TEST_F(DispatchTest, AnswerWithBundledCandidates) {
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  out_.clear();
  ASSERT_TRUE(handle(R"({"type":"signal","data":{"kind":"answer",)"
                     R"("sdp":"v=0\r\na=candidate:7 1 udp 1 10.0.0.9 4 typ host\r\n",)"
                     R"("candidates":[{"candidate":"candidate:a","sdpMid":"0","sdpMLineIndex":65537},)"
                     R"({"sdpMid":"0"},{"candidate":"candidate:b","sdpMLineIndex":-1},"junk"]}})"));
  EXPECT_EQ(out_,
            (std::vector<std::string>{answer_candidates_line({"a=candidate:7 1 udp 1 10.0.0.9 4 typ host"}),
                                      answer_applied_line(), answer_bundled_line(4)}));
  EXPECT_EQ(factory_->built()[0]->candidates(),
            (std::vector<test::AddedCandidate>{{"candidate:a", "0", 1},
                                               {"candidate:b", std::nullopt, std::nullopt}}));
}

TEST_F(DispatchTest, AnswerWhoseCandidatesIsNotAnArrayIsStillApplied) {
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  out_.clear();
  ASSERT_TRUE(
      handle(R"({"type":"signal","data":{"kind":"answer","sdp":"v=0","candidates":{"candidate":"x"}}})"));
  EXPECT_EQ(out_, (std::vector<std::string>{answer_candidates_line({}), answer_applied_line()}));
  EXPECT_EQ(factory_->built()[0]->answers().size(), 1U);
  EXPECT_TRUE(factory_->built()[0]->candidates().empty());
}

TEST_F(DispatchTest, TurnReplyReplacesOnlyWithACompleteCredential) {
  ASSERT_TRUE(handle(R"({"type":"turn-cred","urls":[3,"turn:a"],"username":"u","credential":"p"})"));
  ASSERT_TRUE(handle(R"({"type":"turn-cred","urls":["turn:b"],"username":"","credential":"p"})"));
  EXPECT_EQ(state_.turn_cred_slot->copy(), (TurnCredential{{"turn:a"}, "u", "p"}));
  EXPECT_EQ(out_, std::vector<std::string>{turn_cred_line({"turn:a"})});
}

struct FailureCase {
  const char* name;
  FakePeerScript script;
  std::vector<std::string> frames;  // the last one fails
  const char* error;
};

class DispatchFailureTest : public DispatchTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  DispatchFailureTest() : DispatchTest(GetParam().script) {}
};

TEST_P(DispatchFailureTest, EndsTheSessionWithTheStackError) {
  const auto& c = GetParam();
  for (std::size_t i = 0; i + 1 < c.frames.size(); ++i) ASSERT_TRUE(handle(c.frames[i]));
  auto result = handle(c.frames.back());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, c.error);
}

FakePeerScript with(std::optional<std::string> FakePeerScript::*member, const char* error) {
  FakePeerScript script;
  script.*member = error;
  return script;
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatchFailureTest,
                         ::testing::Values(FailureCase{"build",
                                                       with(&FakePeerScript::build_error, "no pc"),
                                                       {R"({"type":"viewer-joined"})"},
                                                       "no pc"},
                                           FailureCase{"offer",
                                                       with(&FakePeerScript::offer_error, "no offer"),
                                                       {R"({"type":"viewer-joined"})"},
                                                       "no offer"}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

struct RefusalCase {
  const char* name;
  FakePeerScript script;
  bool peer_closed_first;  // the connection ended on its own before the message
  std::string message;
  std::string line;
};

class DispatchRefusalTest : public DispatchTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  DispatchRefusalTest() : DispatchTest(GetParam().script) {}
};

TEST_P(DispatchRefusalTest, EndsThatPeerOnlyWithOneErrorLine) {
  const auto& c = GetParam();
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  const auto built = factory_->built();
  ASSERT_EQ(built.size(), 2U);
  if (c.peer_closed_first) built[1]->close_now();
  EXPECT_TRUE(handle(c.message));
  EXPECT_EQ(err_, std::vector<std::string>{c.line});
  EXPECT_EQ(built[1]->close_calls(), 1);
  EXPECT_EQ(built[0]->close_calls(), 0);
  EXPECT_FALSE(built[0]->closed());
  // The session lets go of it: later signals are ignored, a new viewer is served.
  EXPECT_FALSE(state_.current_peer);
  EXPECT_TRUE(handle(R"({"type":"signal","data":{"kind":"ice","candidate":"candidate:3 typ host"}})"));
  EXPECT_EQ(err_.size(), 1U);
  (void)queued();
  ASSERT_TRUE(handle(R"({"type":"viewer-joined"})"));
  EXPECT_EQ(factory_->built().size(), 3U);
  EXPECT_EQ(queued().size(), 3U);  // two candidates and the offer
}

const std::string BAD_ANSWER = R"({"type":"signal","data":{"kind":"answer","sdp":"garbage"}})";
const std::string ANSWER = R"({"type":"signal","data":{"kind":"answer","sdp":"v=0\r\n"}})";
const std::string CANDIDATE = R"({"type":"signal","data":{"kind":"ice","candidate":"candidate:9 typ host"}})";
const std::string BUNDLED = R"({"type":"signal","data":{"kind":"answer","sdp":"v=0\r\n",)"
                            R"("candidates":[{"candidate":"candidate:a"},{"candidate":"candidate:b"}]}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchRefusalTest,
    ::testing::Values(
        RefusalCase{"answer_does_not_parse", with(&FakePeerScript::answer_error, "bad sdp"), false,
                    BAD_ANSWER, viewer_message_refused_line("answer", "bad sdp")},
        RefusalCase{"answer_after_the_peer_closed",
                    {},
                    true,
                    ANSWER,
                    viewer_message_refused_line("answer", test::FakePeerConnection::CLOSED_ERROR)},
        RefusalCase{"candidate_for_a_closed_peer",
                    {},
                    true,
                    CANDIDATE,
                    viewer_message_refused_line("ICE candidate", test::FakePeerConnection::CLOSED_ERROR)},
        RefusalCase{"bundled_candidate_refused",
                    [] {
                      FakePeerScript script;
                      script.refuse_candidates = true;
                      return script;
                    }(),
                    false, BUNDLED, viewer_message_refused_line("ICE candidate", "candidate refused")}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(DispatchTest, ClosedOutboxWhenTheOfferIsQueuedEndsTheSession) {
  state_.outbox->close();
  auto result = handle(R"({"type":"viewer-joined"})");
  EXPECT_FALSE(result);
  EXPECT_FALSE(state_.current_peer);
}

}  // namespace
}  // namespace corvel

#include "viewer/signaling/signaling_messages.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

using nlohmann::json;

TEST(SignalingMessages, HostMessagesAreCompactWithSortedKeys) {
  EXPECT_EQ(register_message("ABCDEFGHJKM", "tok\"en"),
            R"({"code":"ABCDEFGHJKM","token":"tok\"en","type":"register"})");
  EXPECT_EQ(turn_cred_request_message(), R"({"type":"turn-cred"})");
  EXPECT_EQ(offer_message("v=0\r\n"), R"({"data":{"kind":"offer","sdp":"v=0\r\n"},"type":"signal"})");
  EXPECT_EQ(local_candidate_message("candidate:1 1 UDP 5 10.0.0.2 9 typ host"),
            R"({"data":{"candidate":"candidate:1 1 UDP 5 10.0.0.2 9 typ host","kind":"ice",)"
            R"("sdpMLineIndex":0,"sdpMid":""},"type":"signal"})");
}

TEST(SignalingMessages, LocalCandidateIsQueuedAndEndOfGatheringIsNot) {
  auto outbox = std::make_shared<SignalOutbox>();
  trickle_local_candidate("candidate:1 1 UDP 5 10.0.0.2 9 typ host", outbox);
  trickle_local_candidate(std::nullopt, outbox);
  auto first = outbox->pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, local_candidate_message("candidate:1 1 UDP 5 10.0.0.2 9 typ host"));
  EXPECT_FALSE(outbox->pop());
  outbox->close();
  trickle_local_candidate("candidate:2 1 UDP 5 10.0.0.2 9 typ host", outbox);  // dropped, no crash
}

struct CandidateCase {
  const char* name;
  const char* json_text;
  bool accepted;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> index;
};

class RemoteCandidateTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(RemoteCandidateTest, FollowsTheMemberRules) {
  const auto& c = GetParam();
  auto parsed = parse_remote_candidate(json::parse(c.json_text));
  ASSERT_EQ(parsed.has_value(), c.accepted) << c.json_text;
  if (!parsed) return;
  EXPECT_EQ(parsed->candidate, "candidate:x");
  EXPECT_EQ(parsed->sdp_mid, c.sdp_mid) << c.json_text;
  EXPECT_EQ(parsed->sdp_mline_index, c.index) << c.json_text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteCandidateTest,
    ::testing::Values(
        CandidateCase{"mid_and_index", R"({"candidate":"candidate:x","sdpMid":"0","sdpMLineIndex":1})", true,
                      "0", 1},
        CandidateCase{"index_zero", R"({"candidate":"candidate:x","sdpMLineIndex":0})", true, std::nullopt,
                      0},
        CandidateCase{"negative_index", R"({"candidate":"candidate:x","sdpMLineIndex":-1})", true,
                      std::nullopt, std::nullopt},
        CandidateCase{"fractional_index", R"({"candidate":"candidate:x","sdpMLineIndex":1.5})", true,
                      std::nullopt, std::nullopt},
        CandidateCase{"index_as_text", R"({"candidate":"candidate:x","sdpMLineIndex":"1"})", true,
                      std::nullopt, std::nullopt},
        CandidateCase{"index_over_16_bits", R"({"candidate":"candidate:x","sdpMLineIndex":65537})", true,
                      std::nullopt, 1},
        CandidateCase{"null_index_number_mid",
                      R"({"candidate":"candidate:x","sdpMLineIndex":null,"sdpMid":5})", true, std::nullopt,
                      std::nullopt},
        CandidateCase{"extra_member", R"({"candidate":"candidate:x","usernameFragment":"u"})", true,
                      std::nullopt, std::nullopt},
        CandidateCase{"candidate_not_text", R"({"candidate":5,"sdpMLineIndex":0})", false, std::nullopt,
                      std::nullopt},
        CandidateCase{"no_candidate", R"({"sdpMid":"0"})", false, std::nullopt, std::nullopt},
        CandidateCase{"not_an_object", R"(["candidate:x"])", false, std::nullopt, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SignalingMessages, CandidateTypeWord) {
  struct Case {
    std::string_view text;
    std::string word;
  };
  for (const auto& c : std::vector<Case>{{"candidate:1 1 UDP 5 10.0.0.2 9 typ host", "host"},
                                         {"candidate:1 1 UDP 5 1.2.3.4 9 typ srflx raddr 0.0.0.0", "srflx"},
                                         {"candidate:1 1 UDP 5 1.2.3.4 9 typ relay typ host", "relay"},
                                         {"candidate:1 1 UDP 5 1.2.3.4 9 typ ", ""},
                                         {"candidate:1 1 UDP 5 1.2.3.4 9 type host", "?"},
                                         {"", "?"}}) {
    EXPECT_EQ(candidate_type_word(c.text), c.word) << c.text;
  }
  EXPECT_EQ(remote_candidate_line("no type here"), "webrtc: remote ICE candidate (?)");
}

TEST(SignalingMessages, CandidateLinesOfAnSdp) {
  std::string sdp =
      "v=0\r\na=candidate:1 1 UDP 5 10.0.0.2 9 typ host\r\nm=application\n"
      "a=end-of-candidates\r\nx candidate:2 tail\r\r\na=candidate:3 last";
  EXPECT_EQ(candidate_lines(sdp), (std::vector<std::string>{"a=candidate:1 1 UDP 5 10.0.0.2 9 typ host",
                                                            "x candidate:2 tail\r", "a=candidate:3 last"}));
  EXPECT_TRUE(candidate_lines("").empty());
}

TEST(SignalingMessages, AnswerCandidatesLineQuotesEachLine) {
  EXPECT_EQ(answer_candidates_line({}), "webrtc: answer SDP has 0 in-line candidates: []");
  EXPECT_EQ(answer_candidates_line({"a=candidate:1", "say \"hi\"\\\r"}),
            R"(webrtc: answer SDP has 2 in-line candidates: ["a=candidate:1", "say \"hi\"\\\r"])");
}

TEST(SignalingMessages, CollectJsonStringsKeepsOnlyStrings) {
  EXPECT_EQ(collect_json_strings(json::parse(R"(["a",1,null,true,["b"],{"c":"d"},"e"])")),
            (std::vector<std::string>{"a", "e"}));
}

TEST(SignalingMessages, TurnReplyIsStoredOnlyWhenComplete) {
  struct Case {
    const char* reply;
    std::optional<TurnCredential> stored;
  };
  const TurnCredential one{{"turn:a"}, "u", "p"};
  for (const auto& c : std::vector<Case>{
           {R"({"type":"turn-cred","urls":[7,"turn:a"],"username":"u","credential":"p"})", one},
           {R"({"urls":["turn:a","turn:b"],"username":"u","credential":"p"})",
            TurnCredential{{"turn:a", "turn:b"}, "u", "p"}},
           {R"({"urls":["turn:a"],"username":"","credential":"p"})", std::nullopt},
           {R"({"urls":["turn:a"],"username":"u"})", std::nullopt},
           {R"({"urls":"turn:a","username":"u","credential":"p"})", std::nullopt},
           {R"({"urls":[1,2],"username":"u","credential":"p"})", std::nullopt},
       }) {
    EXPECT_EQ(parse_turn_cred_reply(json::parse(c.reply)), c.stored) << c.reply;
  }
  EXPECT_EQ(turn_cred_line({"turn:a", "turn:b"}), "webrtc: ephemeral TURN cred received (turn:a,turn:b)");
}

}  // namespace
}  // namespace corvel

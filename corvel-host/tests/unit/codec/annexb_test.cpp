#include "codec/annexb.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvel {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(AnnexB, LengthPrefixedOutputBecomesStartCodes) {
  const Bytes ten = {0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes two = {0x41, 0xAA};
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  } cases[] = {
      {"already annex-b", {0, 0, 0, 1, 0x67, 0x42, 0x00}, {0, 0, 0, 1, 0x67, 0x42, 0x00}},
      {"three-byte start code", {0, 0, 1, 0x65}, {0, 0, 1, 0x65}},
      {"one unit", concat({{0, 0, 0, 0x0A}, ten}), concat({{0, 0, 0, 1}, ten})},
      {"two units", concat({{0, 0, 0, 0x0A}, ten, {0, 0, 0, 2}, two}),
       concat({{0, 0, 0, 1}, ten, {0, 0, 0, 1}, two})},
      {"unit too long", {0, 0, 0, 0xFF, 1, 2, 3}, {0, 0, 0, 0xFF, 1, 2, 3}},
      {"zero length ends", concat({{0, 0, 0, 2}, two, {0, 0, 0, 0}, two}), concat({{0, 0, 0, 1}, two})},
      {"truncated second unit dropped", concat({{0, 0, 0, 2}, two, {0, 0, 0, 9, 1}}),
       concat({{0, 0, 0, 1}, two})},
      {"too short", {0, 0, 1}, {0, 0, 1}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(length_prefixed_to_annexb(c.in), c.out);
  }
}

TEST(AnnexB, FindsSequenceParameterSetsBehindStartCodes) {
  struct Case {
    Bytes bytes;
    bool sps;
  } cases[] = {
      {{0, 0, 0, 1, 0x67, 0x42}, true},
      {{0, 0, 1, 0x27}, true},  // nal_ref_idc bits do not matter
      {{0, 0, 0, 1, 0x65, 0, 0, 1, 0x67}, true},
      {{0, 0, 0, 1, 0x65, 0x67, 0x88}, false},
      {{0, 0, 1}, false},
      {{0, 0, 2, 0x67}, false},
      {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contains_sps_nal(c.bytes), c.sps) << ::testing::PrintToString(c.bytes);
}

class SequenceHeaderTest : public ::testing::Test {
 protected:
  Bytes run(Bytes frame, bool keyframe) {
    return prefix_sequence_header(std::move(frame), keyframe, cached, [this]() -> std::optional<Bytes> {
      ++fetches;
      return header;
    });
  }
  std::optional<Bytes> cached;
  std::optional<Bytes> header = Bytes{0, 0, 0, 1, 0x67, 0x4D, 0, 0, 0, 1, 0x68, 0xEE};
  int fetches = 0;
  const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84};
};

TEST_F(SequenceHeaderTest, KeyFrameWithoutSpsGetsTheHeaderFetchedOnce) {
  EXPECT_EQ(run(idr, true), concat({*header, idr}));
  EXPECT_EQ(run(idr, true), concat({*header, idr}));
  EXPECT_EQ(fetches, 1);
}

TEST_F(SequenceHeaderTest, FramesThatNeedNoHeaderAreLeftAlone) {
  const Bytes with_sps = concat({{0, 0, 1, 0x67, 0x4D}, idr});
  EXPECT_EQ(run(with_sps, true), with_sps);
  EXPECT_EQ(run({0, 0, 0, 1, 0x41, 0x9A}, false), (Bytes{0, 0, 0, 1, 0x41, 0x9A}));
  EXPECT_EQ(fetches, 0);
}

TEST_F(SequenceHeaderTest, AMissingOrEmptyHeaderIsAskedForAgainLater) {
  header = Bytes{};
  EXPECT_EQ(run(idr, true), idr);
  header.reset();
  EXPECT_EQ(run(idr, true), idr);
  header = Bytes{0, 0, 1, 0x67};
  EXPECT_EQ(run(idr, true), concat({{0, 0, 1, 0x67}, idr}));
  EXPECT_EQ(fetches, 3);
}

}  // namespace
}  // namespace corvel

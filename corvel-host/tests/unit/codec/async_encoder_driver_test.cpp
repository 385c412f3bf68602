#include "codec/async_encoder_driver.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "row_runners.h"

namespace corvel {
namespace {

// A transform whose queued events the test sets; a submission can queue more.
class FakeTransform : public AsyncTransform {
 public:
  std::optional<TransformEvent> poll_event() override {
    ++polls;
    if (events.empty()) return std::nullopt;
    TransformEvent e = events.front();
    events.pop_front();
    return e;
  }
  std::optional<EncodedFrame> take_output() override {
    if (outputs.empty()) return std::nullopt;
    // Out by a swap: GCC's ThreadSanitizer build warns of an uninitialised
    // payload in a moved optional's copy.
    std::optional<EncodedFrame> next;
    next.swap(outputs.front());
    outputs.pop_front();
    return next;
  }
  void request_keyframe() override { log += "K"; }
  bool submit(std::span<const std::uint8_t> nv12) override {
    log += accept ? "S" : "x";
    last_size = nv12.size();
    first_y = nv12.empty() ? 0 : nv12[0];
    for (TransformEvent e : after_submit) events.push_back(e);
    return accept;
  }

  std::deque<TransformEvent> events;
  std::deque<std::optional<EncodedFrame>> outputs;
  std::vector<TransformEvent> after_submit;
  std::string log;  // K: key frame asked, S: accepted submission, x: refused one
  bool accept = true;
  int polls = 0;
  std::size_t last_size = 0;
  std::uint8_t first_y = 0;
};

class AsyncEncoderDriverTest : public ::testing::Test {
 protected:
  std::vector<EncodedFrame> encode(bool force = false, std::size_t w = 8, std::size_t h = 4) {
    return driver.encode(transform, std::vector<std::uint8_t>(w * h * 4, 0xFF), w, h, force);
  }
  AsyncEncoderDriver driver{8, 4, test::threaded_rows};
  FakeTransform transform;
};

TEST_F(AsyncEncoderDriverTest, ImageOfAnotherSizeTouchesNothing) {
  transform.events = {TransformEvent::NeedInput};
  EXPECT_TRUE(encode(true, 16, 8).empty());
  EXPECT_EQ(transform.polls, 0);
  EXPECT_EQ(driver.need_input(), 0);
  EXPECT_FALSE(driver.force_key_pending());
  EXPECT_EQ(transform.log, "");
}

TEST_F(AsyncEncoderDriverTest, ImagesGoInOnlyAgainstCountedRequests) {
  encode();
  EXPECT_EQ(transform.log, "");  // no request yet: dropped
  transform.events = {TransformEvent::NeedInput, TransformEvent::Other, TransformEvent::NeedInput};
  encode();
  EXPECT_EQ(transform.log, "S");
  EXPECT_EQ(driver.need_input(), 1);
  EXPECT_EQ(transform.last_size, 8U * 4 * 3 / 2);
  EXPECT_EQ(transform.first_y, 235);  // white, converted before the submission
  encode();
  encode();
  EXPECT_EQ(transform.log, "SS");
  EXPECT_EQ(driver.need_input(), 0);
}

TEST_F(AsyncEncoderDriverTest, RefusedSubmissionKeepsTheRequest) {
  transform.events = {TransformEvent::NeedInput};
  transform.accept = false;
  encode();
  EXPECT_EQ(driver.need_input(), 1);
  transform.accept = true;
  encode();
  EXPECT_EQ(transform.log, "xS");
  EXPECT_EQ(driver.need_input(), 0);
}

TEST_F(AsyncEncoderDriverTest, KeyFrameWaitsForTheNextSubmittedImage) {
  encode(true);
  EXPECT_TRUE(driver.force_key_pending());
  EXPECT_EQ(transform.log, "");
  transform.events = {TransformEvent::NeedInput};
  encode(false);
  EXPECT_EQ(transform.log, "KS");
  EXPECT_FALSE(driver.force_key_pending());
}

TEST_F(AsyncEncoderDriverTest, OutputsAreCollectedBeforeAndAfterTheSubmission) {
  transform.events = {TransformEvent::HaveOutput, TransformEvent::NeedInput, TransformEvent::HaveOutput};
  transform.after_submit = {TransformEvent::HaveOutput};
  transform.outputs = {EncodedFrame{{1}, true}, std::nullopt, EncodedFrame{{3}, false}};
  const auto frames = encode();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].data, (Bytes{1}));
  EXPECT_EQ(frames[1].data, (Bytes{3}));  // the output announced after the submission
  EXPECT_TRUE(transform.outputs.empty());
}

}  // namespace
}  // namespace corvel

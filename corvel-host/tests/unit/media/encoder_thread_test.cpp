// The encoder loop over a scripted encoder and an injected clock.
#include "media/encoder_thread.h"
#include "fake_video_encoder.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <utility>

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::EncodeCall;
using test::FakeEncoder;
using test::jpeg_size;
using test::make_shared_members;
using test::TimePoint;

class EncoderLoopTest : public ::testing::Test {
 protected:
  EncoderLoopTest() {
    auto fake = std::make_unique<FakeEncoder>(&clock);
    encoder = fake.get();
    loop.emplace(shared, std::move(fake), slot, [this] { return clock; });
  }

  // Publishes one image of the given size and lets the loop handle it.
  void feed(std::size_t width = 4, std::size_t height = 2) {
    slot->publish(width, height, std::vector<std::uint8_t>(width * height * 4, 0x80));
    loop->pass();
  }

  std::vector<bool> forced() const {
    std::vector<bool> out;
    for (const EncodeCall& c : encoder->calls) out.push_back(c.force);
    return out;
  }

  TimePoint clock{std::chrono::hours(100)};
  EncoderShared shared = make_shared_members();
  std::shared_ptr<CapturedFrameSlot> slot = std::make_shared<CapturedFrameSlot>();
  FakeEncoder* encoder = nullptr;
  std::optional<EncoderLoop> loop;
};

TEST_F(EncoderLoopTest, BitrateReachesTheEncoderOnTheFirstImageAndOnChangesOfAtLeastTheStep) {
  const std::uint32_t targets[] = {2'500'000, 2'700'000, 2'750'000, 2'600'000, 2'500'000, 12'000'000};
  for (std::uint32_t target : targets) {
    shared.target_bitrate->store(target);
    feed();
  }
  EXPECT_EQ(encoder->bitrates, (std::vector<std::uint32_t>{2'500'000, 2'750'000, 2'500'000, 12'000'000}));
}

TEST_F(EncoderLoopTest, ARefusedTargetIsAskedAgainWithTheNextImage) {
  encoder->takes_bitrate = false;
  shared.target_bitrate->store(600'000);
  feed();
  feed();
  encoder->takes_bitrate = true;
  feed();
  feed();  // taken: the same target is not asked again
  EXPECT_EQ(encoder->bitrates, (std::vector<std::uint32_t>{600'000, 600'000, 600'000}));
}

TEST_F(EncoderLoopTest, KeyFrameIsForcedAfterThreeWholeSecondsWithoutOne) {
  encoder->key_when_forced = false;
  encoder->scripted.push_back({EncodedFrame{{0, 0, 0, 1, 0x65}, true}});  // the encoder's own first key frame
  feed();  // t = 0
  for (std::chrono::milliseconds t : {1000ms, 2000ms, 2999ms, 3000ms, 3500ms}) {
    clock = TimePoint(std::chrono::hours(100)) + t;
    feed();
  }
  // No key frame came out for the forced images, so the request stays on.
  EXPECT_EQ(forced(), (std::vector<bool>{false, false, false, false, true, true}));

  encoder->key_when_forced = true;
  clock += 500ms;
  feed();  // forced, and now a key frame comes out
  clock += 2900ms;
  feed();
  clock += 100ms;
  feed();
  EXPECT_EQ(forced(), (std::vector<bool>{false, false, false, false, true, true, true, false, true}));
}

TEST_F(EncoderLoopTest, KeyFrameRequestIsConsumedByTheNextImage) {
  feed();
  shared.keyframe_request->store(true);
  feed();
  feed();
  EXPECT_EQ(forced(), (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(shared.keyframe_request->load());
}

TEST_F(EncoderLoopTest, JpegIsMadeOfEveryThirdImageWhileWanted) {
  // Image n is 16 + 2n wide, so the JPEG's width tells which image it came from.
  std::vector<int> widths;
  for (std::size_t n = 0; n < 10; ++n) {
    shared.jpeg_wanted->store(n != 3 && n < 8);
    feed(16 + 2 * n, 8);
    const Bytes jpeg = shared.jpeg_latest->copy();
    shared.jpeg_latest->take_request();  // looking is not asking here
    widths.push_back(jpeg.empty() ? 0 : jpeg_size(jpeg).first);
  }
  // Image 3 was not wanted; the counter still counted it, so the next JPEG is image 6; image 9 is unwanted.
  EXPECT_EQ(widths, (std::vector<int>{16, 16, 16, 16, 16, 16, 28, 28, 28, 28}));
  EXPECT_EQ(jpeg_size(shared.jpeg_latest->copy()).second, 8);
}

TEST_F(EncoderLoopTest, AReaderGetsFreshJpegImagesWithoutJpegBeingWanted) {
  const auto width_seen = [&] {
    const Bytes jpeg = shared.jpeg_latest->copy();
    return jpeg.empty() ? 0 : jpeg_size(jpeg).first;
  };
  std::vector<int> seen;
  for (std::size_t n = 0; n < 8; ++n) {
    if (n == 1 || n == 5) seen.push_back(width_seen());
    feed(16 + 2 * n, 8);
  }
  seen.push_back(width_seen());
  // Nothing before the first read; a read before image 1 brings image 1, one before image 5 brings image 5.
  EXPECT_EQ(seen, (std::vector<int>{0, 18, 26}));
}

TEST_F(EncoderLoopTest, ReadsDoNotChangeTheCadenceWhileJpegIsWanted) {
  shared.jpeg_wanted->store(true);
  std::vector<int> widths;
  for (std::size_t n = 0; n < 7; ++n) {
    feed(16 + 2 * n, 8);
    const Bytes jpeg = shared.jpeg_latest->copy();  // every read asks for a fresh image
    widths.push_back(jpeg_size(jpeg).first);
  }
  EXPECT_EQ(widths, (std::vector<int>{16, 16, 16, 22, 22, 22, 28}));
}

TEST_F(EncoderLoopTest, EveryNonEmptyFrameRaisesTheGeneration) {
  encoder->scripted.push_back(
      {EncodedFrame{{1, 1}, false}, EncodedFrame{{}, true}, EncodedFrame{{2, 2}, true}});
  encoder->scripted.push_back({});
  feed();
  EXPECT_EQ(shared.encoded_video->copy().generation, 2U);
  EXPECT_EQ(shared.encoded_video->copy().data, (Bytes{2, 2}));
  EXPECT_TRUE(shared.encoded_video->copy().keyframe);
  feed();
  EXPECT_EQ(shared.encoded_video->generation(), 2U);
}

TEST_F(EncoderLoopTest, RepeatedImagesAreEncodedAsRepeatsWithTheirBytes) {
  // Published in this order; the capture repeats an image with the slot's repeat.
  struct Step {
    std::size_t width;
    std::uint8_t fill;  // 0: repeat the last image
  } steps[] = {{4, 1}, {4, 0}, {4, 0}, {4, 2}, {4, 0}, {6, 2}, {6, 0}};
  for (const Step& step : steps) {
    (void)shared.encoded_video->generation();  // a sender watches
    if (step.fill == 0) {
      slot->repeat();
    } else {
      slot->publish(step.width, 2, std::vector<std::uint8_t>(step.width * 2 * 4, step.fill));
    }
    loop->pass();
  }
  shared.keyframe_request->store(true);
  (void)shared.encoded_video->generation();
  slot->repeat();
  loop->pass();

  std::vector<std::tuple<std::size_t, bool, std::uint8_t, bool>> seen;
  for (const EncodeCall& c : encoder->calls) seen.emplace_back(c.width, c.repeat, c.first_byte, c.force);
  EXPECT_EQ(seen, (std::vector<std::tuple<std::size_t, bool, std::uint8_t, bool>>{
                      {4, false, 1, false},
                      {4, true, 1, false},
                      {4, true, 1, false},
                      {4, false, 2, false},
                      {4, true, 2, false},
                      {6, false, 2, false},  // a new image of another size
                      {6, true, 2, false},
                      {6, true, 2, true},  // a key frame asked on a repeat is still forced
                  }));
  // Every repeat is a frame of its own.
  EXPECT_EQ(shared.encoded_video->generation(), 8U);
}

TEST_F(EncoderLoopTest, RepeatsThatNoSenderWatchesAreNotEncoded) {
  struct Step {
    const char* what;
    bool repeat;  // else a new image
    bool watched;  // a sender looks at the encoded slot before the image
    bool key_asked;
    std::chrono::milliseconds later;  // the clock moves on before the image
    bool encoded;
    bool forced;
  };
  const Step steps[] = {
      {"a new image nobody watches", false, false, false, 0ms, true, false},
      {"its repeat", true, false, false, 500ms, false, false},
      {"a repeat while a sender watches", true, true, false, 500ms, true, false},
      {"a repeat after the sender left", true, false, false, 500ms, false, false},
      {"a key frame asked on an unwatched repeat", true, false, true, 20ms, true, true},
      {"past the key frame interval, unwatched", true, false, false, 3500ms, false, false},
      {"the periodic key frame waits for the next encoded image", false, false, false, 500ms, true, true},
  };
  std::size_t calls = 0;
  for (const Step& step : steps) {
    clock += step.later;
    if (step.watched) (void)shared.encoded_video->generation();
    if (step.key_asked) shared.keyframe_request->store(true);
    if (step.repeat) {
      slot->repeat();
      loop->pass();
    } else {
      feed();
    }
    ASSERT_EQ(encoder->calls.size(), calls + (step.encoded ? 1 : 0)) << step.what;
    if (step.encoded) {
      EXPECT_EQ(encoder->calls.back().force, step.forced) << step.what;
    }
    calls = encoder->calls.size();
    EXPECT_FALSE(shared.keyframe_request->load()) << step.what;
  }

  // The local page's image reader still gets its JPEG of an unwatched repeat.
  ASSERT_TRUE(shared.jpeg_latest->copy().empty());
  clock += 500ms;
  slot->repeat();
  loop->pass();
  EXPECT_EQ(encoder->calls.size(), calls);
  EXPECT_FALSE(shared.jpeg_latest->copy().empty());
}

TEST_F(EncoderLoopTest, EmptyImagesAreSkippedWithoutCounting) {
  slot->publish(0, 0, {});
  std::thread taker([&] { loop->pass(); });
  // Gives the loop time to take the empty image first (the result holds either way).
  std::this_thread::sleep_for(20ms);
  slot->publish(4, 2, std::vector<std::uint8_t>(32, 1));
  taker.join();
  ASSERT_EQ(encoder->calls.size(), 1U);
  EXPECT_EQ(encoder->calls[0].width, 4U);
  EXPECT_EQ(encoder->bitrates.size(), 1U);  // the first processed image is the non-empty one
}

TEST_F(EncoderLoopTest, FirstKeyFrameIsLoggedOnce) {
  const Bytes key = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0x99};
  encoder->scripted.push_back({EncodedFrame{{0, 0, 0, 1, 0x41}, false}});
  encoder->scripted.push_back({EncodedFrame{key, true}});
  encoder->scripted.push_back({EncodedFrame{key, true}});
  ::testing::internal::CaptureStdout();
  feed();
  feed();
  feed();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "h264 first keyframe: 00 00 00 01 67 42 (9 bytes) annexb=true in-band-sps=true\n");
}

TEST_F(EncoderLoopTest, StatisticsLineEveryTwoWholeSeconds) {
  encoder->encode_time = 4ms;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 8; ++i) {
    feed(6, 4);  // each pass takes 4 ms inside encode
    clock += 246ms;
  }
  // Pass 8 ends at 7 * 250 + 4 = 1754 ms: no line yet; pass 9 ends at 2004 ms.
  const std::string before = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  feed(6, 4);
  EXPECT_EQ(before, "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "enc: 4fps, 4.0ms/frame @ 6x4\n");
}

TEST(EncoderLines, FirstKeyFrameLineDescribesTheBytes) {
  struct Case {
    Bytes bytes;
    const char* line;
  } cases[] = {
      {{0, 0, 1, 0x65, 0x88}, "h264 first keyframe: 00 00 01 65 88 (5 bytes) annexb=true in-band-sps=false"},
      {{0, 0, 0, 1}, "h264 first keyframe: 00 00 00 01 (4 bytes) annexb=false in-band-sps=false"},
      {{0, 0, 0, 0x0A, 0x67, 0xFF, 0x10},
       "h264 first keyframe: 00 00 00 0a 67 ff (7 bytes) annexb=false "
       "in-band-sps=false"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_keyframe_line(c.bytes), c.line);
  EXPECT_EQ(encoder_stats_line(59.5, 2.25, 960, 540), "enc: 60fps, 2.2ms/frame @ 960x540");
}

}  // namespace
}  // namespace corvel

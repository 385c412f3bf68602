// The video pipeline's start (encoder choice, capture divisor) and the real
// software encoder behind the loop.
#include "media/encoder_thread.h"
#include "media/sw_encoder.h"
#include "fake_video_encoder.h"
#include "noise_image.h"
#include "support/openh264_decoder.h"
#include "platform/hw_encoder.h"

#include <gtest/gtest.h>

#include <utility>

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::FakeEncoder;
using test::jpeg_size;
using test::make_shared_members;
using test::TimePoint;

struct StartCase {
  const char* name;
  int hw;  // 0 none, 1 created, 2 error
  const char* line;
  std::uint32_t divisor;
  bool software;
  std::size_t encoded_width, encoded_height;  // of a 64 x 36 image
};

TEST(VideoPipelineStart, ChoosesTheEncoderAndStartsTheCaptureWithItsDivisor) {
  const StartCase cases[] = {
      {"created", 1, "encoder: GPU (Media Foundation) @ 1920x1080\n", 1, false, 1920, 1080},
      {"none", 0, "encoder: software openh264 @ 960x540 (no GPU H.264 encoder found)\n", 2, true, 64, 36},
      {"failed", 2,
       "encoder: software openh264 @ 960x540 (GPU init failed: Unspecified error (0x80004005))\n", 2, true,
       64, 36},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimePoint clock{};
    EncoderShared shared = make_shared_members();
    bool software_made = false;
    FakeEncoder* made = nullptr;
    std::shared_ptr<CapturedFrameSlot> capture_slot;
    std::uint32_t capture_divisor = 0;
    VideoPipelineEnvironment parts;
    parts.create_hw_encoder = [&]() -> Result<std::unique_ptr<VideoEncoder>> {
      if (c.hw == 2) return fail("Unspecified error (0x80004005)");
      if (c.hw == 0) return std::unique_ptr<VideoEncoder>{};
      auto fake = std::make_unique<FakeEncoder>(&clock);
      made = fake.get();
      return std::unique_ptr<VideoEncoder>(std::move(fake));
    };
    parts.create_sw_encoder = [&] {
      software_made = true;
      auto fake = std::make_unique<FakeEncoder>(&clock);
      made = fake.get();
      return std::unique_ptr<VideoEncoder>(std::move(fake));
    };
    parts.start_capture = [&](std::shared_ptr<std::atomic<std::size_t>> display,
                              std::shared_ptr<std::atomic<bool>> keyframe,
                              std::shared_ptr<CapturedFrameSlot> s, std::uint32_t divisor) {
      EXPECT_EQ(display, shared.selected_display);
      EXPECT_EQ(keyframe, shared.keyframe_request);
      capture_slot = std::move(s);
      capture_divisor = divisor;
    };
    parts.now = [&] { return clock; };

    ::testing::internal::CaptureStdout();
    EncoderLoop loop = start_video_pipeline(shared, parts);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(software_made, c.software);
    EXPECT_EQ(capture_divisor, c.divisor);
    ASSERT_TRUE(capture_slot);

    // The loop reads the slot that the capture was given; the hardware encoder gets its own size.
    capture_slot->publish(64, 36, std::vector<std::uint8_t>(64 * 36 * 4, 0));
    loop.pass();
    EXPECT_EQ(shared.encoded_video->generation(), 1U);
    ASSERT_EQ(made->calls.size(), 1U);
    EXPECT_EQ(made->calls[0].width, c.encoded_width);
    EXPECT_EQ(made->calls[0].height, c.encoded_height);
  }
}

TEST(VideoPipeline, CapturedImagesReachTheSlotAsDecodableH264) {
  EncoderShared shared = make_shared_members();
  shared.jpeg_wanted->store(true);
  std::shared_ptr<CapturedFrameSlot> slot;
  std::uint32_t divisor = 0;
  VideoPipelineEnvironment parts;
  parts.create_hw_encoder = []() -> Result<std::unique_ptr<VideoEncoder>> {
    auto hardware =
        HwEncoder::create(GPU_STREAM_WIDTH, GPU_STREAM_HEIGHT, GPU_START_FPS, GPU_START_BITRATE, {});
    if (!hardware) return std::unexpected(hardware.error());
    return std::unique_ptr<VideoEncoder>(std::move(*hardware));
  };
  parts.create_sw_encoder = [] { return std::unique_ptr<VideoEncoder>(create_software_encoder()); };
  parts.start_capture = [&](auto, auto, std::shared_ptr<CapturedFrameSlot> s, std::uint32_t d) {
    slot = std::move(s);
    divisor = d;
  };
  // A stopped clock: on a slow machine three images could otherwise span the
  // three seconds after which a key frame is forced.
  parts.now = [start = std::chrono::steady_clock::now()] { return start; };

  ::testing::internal::CaptureStdout();
  EncoderLoop loop = start_video_pipeline(shared, parts);
  ASSERT_TRUE(slot);
  EXPECT_EQ(divisor, 2U);

  // A 1366 x 768 display streams 683 x 384.
  const std::size_t w = 683, h = 384;
  H264Decoder decoder;
  for (std::size_t n = 0; n < 3; ++n) {
    std::vector<std::uint8_t> bgra(w * h * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>((i / 4 + n * 8) % 251);
    slot->publish(w, h, bgra);
    loop.pass();
    const EncodedVideoSlot::Snapshot video = shared.encoded_video->copy();
    EXPECT_EQ(video.generation, n + 1);
    EXPECT_EQ(video.keyframe, n == 0);
    const auto picture = decoder.decode(video.data);
    ASSERT_TRUE(picture) << n;
    EXPECT_EQ(picture->width, 682);
    EXPECT_EQ(picture->height, 384);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "encoder: software openh264 @ 960x540 (no GPU H.264 encoder found)\n");
  EXPECT_NE(out.find("\nh264 first keyframe: 00 00 00 01 "), std::string::npos) << out;
  EXPECT_NE(out.find("annexb=true in-band-sps=true\n"), std::string::npos) << out;
  EXPECT_EQ(jpeg_size(shared.jpeg_latest->copy()), (std::pair<int, int>{683, 384}));
}

// The controller's target as it stands before the first image steers the
// stream from its start, with no later change of the target.
TEST(VideoPipeline, TheTargetBeforeTheFirstImageSetsTheSoftwareStreamRate) {
  auto stream_bytes = [](std::uint32_t target) {
    EncoderShared shared = make_shared_members();
    shared.target_bitrate->store(target);
    auto slot = std::make_shared<CapturedFrameSlot>();
    EncoderLoop loop(shared, create_software_encoder(), slot,
                     [start = std::chrono::steady_clock::now()] { return start; });
    ::testing::internal::CaptureStdout();  // the first key frame's line
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < 41; ++i) {
      slot->publish(320, 240, test::noise_image(320, 240, i));
      loop.pass();
      if (i > 0) total += shared.encoded_video->copy().data.size();  // after the key frame
    }
    ::testing::internal::GetCapturedStdout();
    return total;
  };
  const std::size_t low = stream_bytes(600'000);
  const std::size_t start = stream_bytes(START_APPLIED_BITRATE);
  const std::size_t high = stream_bytes(11'000'000);
  EXPECT_LT(low, start) << low << " vs " << start;
  EXPECT_LT(start, high) << start << " vs " << high;
}

}  // namespace
}  // namespace corvel

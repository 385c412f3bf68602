#include "media/sw_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "codec/annexb.h"
#include "noise_image.h"
#include "support/openh264_decoder.h"
#include "platform/parallel_rows.h"

namespace corvel {
namespace {

// A screen-like image: soft gradients with sharp-edged blocks that move with `phase`.
std::vector<std::uint8_t> test_image(std::size_t width, std::size_t height, std::size_t phase = 0) {
  std::vector<std::uint8_t> bgra(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::uint8_t* p = &bgra[(y * width + x) * 4];
      const bool block = ((x + phase * 4) / 32 + y / 32) % 3 == 0;
      p[0] = static_cast<std::uint8_t>(block ? 40 : x * 255 / width);
      p[1] = static_cast<std::uint8_t>(block ? 200 : y * 255 / height);
      p[2] = static_cast<std::uint8_t>(block ? 90 : (x + y) * 255 / (width + height));
      p[3] = 255;
    }
  }
  return bgra;
}

double luma_psnr(const std::vector<std::uint8_t>& bgra, std::size_t source_width,
                 const DecodedPicture& decoded) {
  I420Picture expected(static_cast<std::size_t>(decoded.width), static_cast<std::size_t>(decoded.height));
  bgra_to_i420(bgra.data(), source_width, expected, parallel_rows);
  double squared = 0;
  for (std::size_t i = 0; i < expected.y.size(); ++i) {
    const double d = double(expected.y[i]) - double(decoded.y[i]);
    squared += d * d;
  }
  const double mse = squared / double(expected.y.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

bool has_nal_type(const Bytes& frame, int type) {
  for (std::size_t i = 0; i + 3 < frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0x1F) == type) return true;
  }
  return false;
}

class SoftwareEncoderTest : public ::testing::Test {
 protected:
  // Encodes one image and checks that exactly one frame came out and decodes.
  // `repeat` asks for it as a repeat of the previous call's image.
  EncodedFrame encode_and_decode(std::size_t width, std::size_t height, std::size_t phase = 0,
                                 bool force = false, bool repeat = false) {
    const auto bgra = test_image(width, height, phase);
    auto frames = repeat ? encoder->encode_repeat(bgra, width, height, force)
                         : encoder->encode(bgra, width, height, force);
    EXPECT_EQ(frames.size(), 1U);
    if (frames.empty()) return {};
    EXPECT_TRUE(begins_with_start_code(frames[0].data));
    decoded = decoder.decode(frames[0].data);
    EXPECT_TRUE(decoded.has_value());
    if (decoded) {
      EXPECT_GT(luma_psnr(bgra, width, *decoded), 32.0);
    }
    return frames[0];
  }

  std::unique_ptr<SoftwareEncoder> encoder = create_software_encoder();
  H264Decoder decoder;
  std::optional<DecodedPicture> decoded;
};

TEST_F(SoftwareEncoderTest, FirstFrameIsAnIdrWithParameterSetsAndLaterOnesAreDeltas) {
  const EncodedFrame first = encode_and_decode(320, 240);
  EXPECT_TRUE(first.keyframe);
  EXPECT_TRUE(contains_sps_nal(first.data));
  EXPECT_TRUE(has_nal_type(first.data, 5));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 320);
  EXPECT_EQ(decoded->height, 240);
  for (std::size_t phase = 1; phase < 4; ++phase) {
    EXPECT_FALSE(encode_and_decode(320, 240, phase).keyframe) << phase;
  }
}

TEST_F(SoftwareEncoderTest, ForcedKeyFrameIsAnIntraFrame) {
  encode_and_decode(320, 240, 0);
  EXPECT_FALSE(encode_and_decode(320, 240, 1).keyframe);
  const EncodedFrame forced = encode_and_decode(320, 240, 2, true);
  EXPECT_TRUE(forced.keyframe);
  EXPECT_TRUE(has_nal_type(forced.data, 5));
  EXPECT_FALSE(encode_and_decode(320, 240, 3).keyframe);
}

TEST_F(SoftwareEncoderTest, RepeatsAreFramesOfTheSameImage) {
  struct Step {
    std::size_t width, height, phase;
    bool repeat, force, key;
  } steps[] = {
      {320, 240, 0, true, false, true},  // a repeat before anything was converted
      {320, 240, 0, true, false, false},
      {320, 240, 1, false, false, false},  // a new image after repeats
      {320, 240, 1, true, false, false},
      {320, 240, 1, true, false, false},
      {320, 240, 1, true, true, true},  // a key frame of the repeated image
      {320, 240, 1, true, false, false},
      {480, 270, 2, true, false, true},  // another size is converted whatever the caller says
      {480, 270, 3, false, false, false},
      {480, 270, 3, true, false, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(::testing::Message() << "step " << i);
    // Each decoded picture is checked against its own image.
    EXPECT_EQ(encode_and_decode(s.width, s.height, s.phase, s.force, s.repeat).keyframe, s.key);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, static_cast<int>(s.width));
  }
}

TEST_F(SoftwareEncoderTest, OddSizesLoseTheirLastColumnOrRow) {
  struct Case {
    std::size_t width, height;
    int encoded_width, encoded_height;
  } cases[] = {{683, 384, 682, 384}, {320, 181, 320, 180}, {141, 99, 140, 98}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    EXPECT_TRUE(encode_and_decode(c.width, c.height).keyframe);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.encoded_width);
    EXPECT_EQ(decoded->height, c.encoded_height);
    EXPECT_FALSE(encode_and_decode(c.width, c.height, 1).keyframe);
  }
}

TEST_F(SoftwareEncoderTest, SizeChangeReinitialisesWithAKeyFrame) {
  encode_and_decode(320, 240);
  encode_and_decode(320, 240, 1);
  const EncodedFrame resized = encode_and_decode(480, 270, 2);
  EXPECT_TRUE(resized.keyframe);
  EXPECT_TRUE(contains_sps_nal(resized.data));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 480);
  EXPECT_EQ(decoded->height, 270);
  EXPECT_FALSE(encode_and_decode(480, 270, 3).keyframe);
}

TEST_F(SoftwareEncoderTest, ImagesBeyondTheSizeLimitGiveNothingAndLeaveTheEncoderUsable) {
  struct Case {
    std::size_t width, height;
  } refused[] = {{3842, 2160}, {3840, 2162}, {2162, 3840}, {2160, 3842}};
  for (const Case& c : refused) {
    EXPECT_TRUE(
        encoder->encode(std::vector<std::uint8_t>(c.width * c.height * 4), c.width, c.height, false).empty())
        << c.width << "x" << c.height;
  }
  // Portrait at the limit is encoded.
  const auto at_limit = encoder->encode(std::vector<std::uint8_t>(2160 * 3840 * 4, 0x40), 2160, 3840, false);
  ASSERT_EQ(at_limit.size(), 1U);
  EXPECT_TRUE(at_limit[0].keyframe);
  EXPECT_TRUE(encode_and_decode(320, 240).keyframe);
}

TEST_F(SoftwareEncoderTest, ABufferOfTheWrongLengthGivesNothing) {
  EXPECT_TRUE(encoder->encode(std::vector<std::uint8_t>(320 * 240 * 4 - 4), 320, 240, false).empty());
  EXPECT_TRUE(encoder->encode({}, 0, 0, false).empty());
  EXPECT_TRUE(encoder->encode(std::vector<std::uint8_t>(4), 1, 1, false).empty());
  EXPECT_TRUE(encode_and_decode(320, 240).keyframe);
}

TEST(SoftwareEncoderThreads, FollowTheProcessorCount) {
  const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 2}, {2, 2}, {6, 6}, {8, 8}, {64, 8}};
  for (auto [processors, threads] : cases)
    EXPECT_EQ(software_encoder_threads(processors), threads) << processors;
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

// Bytes of 40 frames after the key frame, at the rate asked after the first image.
std::size_t stream_bytes(SoftwareEncoder& encoder, std::optional<std::uint32_t> rate) {
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < 41; ++i) {
    const auto image = test::noise_image(320, 240, i);
    const auto frames = encoder.encode(image, 320, 240, false);
    if (i == 0 && rate) {
      EXPECT_TRUE(encoder.set_bitrate(*rate));
    }
    if (i > 0)
      for (const auto& f : frames) total += f.data.size();
  }
  return total;
}

TEST(SoftwareEncoderBitrate, TargetsSteerTheStream) {
  auto own_rate = create_software_encoder();
  const std::size_t started = stream_bytes(*own_rate, std::nullopt);
  // Asked before the first image, the target is the one the stream starts at.
  auto early = create_software_encoder();
  EXPECT_TRUE(early->set_bitrate(600'000));
  const std::size_t early_low = stream_bytes(*early, std::nullopt);
  auto low_encoder = create_software_encoder();
  const std::size_t low = stream_bytes(*low_encoder, 600'000);
  auto high_encoder = create_software_encoder();
  const std::size_t high = stream_bytes(*high_encoder, 11'250'000);
  // Clamped to the encoder's range, not refused.
  auto clamped_encoder = create_software_encoder();
  const std::size_t clamped = stream_bytes(*clamped_encoder, 40'000'000);
  // Noise at this size sits near the encoder's quantiser limits, so the
  // stream follows the target in order, not in proportion.
  EXPECT_LT(early_low, started) << early_low << " vs " << started;
  EXPECT_LT(low, started) << low << " vs " << started;
  EXPECT_LT(started, high) << started << " vs " << high;
  EXPECT_LT(started, clamped) << started << " vs " << clamped;
}

}  // namespace
}  // namespace corvel

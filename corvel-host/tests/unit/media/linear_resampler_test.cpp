#include "media/linear_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvel {
namespace {

std::vector<float> stereo_sine(double hz, std::uint32_t rate, std::size_t frames) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    out.push_back(v);
    out.push_back(-v);
  }
  return out;
}

TEST(LinearResampler, At48kPassesThrough) {
  LinearResampler resampler(48000);
  const std::vector<float> in = stereo_sine(1000, 48000, 333);
  std::deque<float> fifo;
  resampler.process(in, fifo);
  EXPECT_EQ(std::vector<float>(fifo.begin(), fifo.end()), in);
}

TEST(LinearResampler, From44100AdvancesByTheRateRatio) {
  LinearResampler resampler(44100);
  std::deque<float> fifo;
  resampler.process(std::vector<float>(2, 0.5F), fifo);  // one frame: outputs at 0 and 0.91875
  EXPECT_EQ(fifo.size(), 4U);
  EXPECT_NEAR(resampler.position(), 2 * 0.91875 - 1.0, 1e-12);

  LinearResampler fresh(44100);
  fifo.clear();
  fresh.process(stereo_sine(1000, 44100, 1000), fifo);
  const std::size_t frames = fifo.size() / 2;
  EXPECT_GE(frames, 1088U);
  EXPECT_LE(frames, 1089U);
  EXPECT_NEAR(fresh.position(), static_cast<double>(frames) * 0.91875 - 1000.0, 1e-9);
}

TEST(LinearResampler, FollowsOneInputFrameLate) {
  // At half the target rate a ramp 0, 1, 2, ... comes out as max(0, p - 1) at position p.
  LinearResampler resampler(24000);
  std::vector<float> ramp;
  for (int i = 0; i < 6; ++i) ramp.insert(ramp.end(), {float(i), float(i)});
  std::deque<float> fifo;
  resampler.process(ramp, fifo);
  ASSERT_EQ(fifo.size(), 24U);
  for (std::size_t j = 0; j < 12; ++j) {
    const double p = 0.5 * static_cast<double>(j);
    EXPECT_FLOAT_EQ(fifo[2 * j], static_cast<float>(std::max(0.0, p - 1.0))) << j;
  }
}

TEST(LinearResampler, BlocksJoinSmoothly) {
  const std::vector<float> in = stereo_sine(1000, 44100, 4410);
  LinearResampler whole(44100);
  std::deque<float> expected;
  whole.process(in, expected);

  LinearResampler pieces(44100);
  std::deque<float> got;
  const std::vector<std::size_t> sizes = {441, 1, 100, 7, 0, 1000, 333, 2528};
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    pieces.process(std::span<const float>(in).subspan(2 * at, 2 * n), got);
    at += n;
  }
  ASSERT_EQ(at, 4410U);
  ASSERT_EQ(got.size(), expected.size());
  float largest_step = 0.0F;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], expected[i], 1e-5F) << i;
    if (i >= 2) largest_step = std::max(largest_step, std::abs(got[i] - got[i - 2]));
  }
  // A 1 kHz sine moves at most 2*pi*1000/48000 per output frame.
  EXPECT_LT(largest_step, 0.135F);
}

TEST(LinearResampler, ResetStartsOver) {
  LinearResampler a(44100);
  std::deque<float> first;
  std::deque<float> second;
  const std::vector<float> in = stereo_sine(440, 44100, 500);
  a.process(in, first);
  a.reset();
  a.process(in, second);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace corvel

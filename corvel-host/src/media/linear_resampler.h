// Linear conversion of interleaved stereo floats to 48,000 Hz, one input frame late.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

namespace corvel {

inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 48'000;

class LinearResampler {
 public:
  explicit LinearResampler(std::uint32_t source_rate, std::uint32_t target_rate = TARGET_SAMPLE_RATE)
      : source_rate_(source_rate), target_rate_(target_rate) {}

  // Appends the resampled frames of one packet (interleaved left, right) to `fifo`.
  void process(std::span<const float> stereo, std::deque<float>& fifo);
  // Back to the start state, as after a gap or a pause.
  void reset();

  double position() const { return position_; }

 private:
  double position_ = 0.0;
  float previous_[2] = {0.0F, 0.0F};
  bool has_previous_ = false;
  std::uint32_t source_rate_;
  std::uint32_t target_rate_;
};

}  // namespace corvel

#include "media/linear_resampler.h"

#include <cmath>
#include <cstddef>

namespace corvel {

void LinearResampler::process(std::span<const float> stereo, std::deque<float>& fifo) {
  if (source_rate_ == target_rate_) {
    fifo.insert(fifo.end(), stereo.begin(), stereo.end());
    return;
  }
  const std::size_t n = stereo.size() / 2;
  // A rate of 0 would never advance the position.
  if (n < 1 || source_rate_ == 0 || target_rate_ == 0) return;
  if (!has_previous_) {
    previous_[0] = stereo[0];
    previous_[1] = stereo[1];
    has_previous_ = true;
  }
  const double step = static_cast<double>(source_rate_) / static_cast<double>(target_rate_);
  const auto frames = static_cast<double>(n);
  while (position_ < frames) {
    const auto k = static_cast<std::size_t>(std::floor(position_));
    const auto t = static_cast<float>(position_ - static_cast<double>(k));
    for (std::size_t c = 0; c < 2; ++c) {
      const float a = k == 0 ? previous_[c] : stereo[2 * (k - 1) + c];
      const float b = stereo[2 * k + c];
      fifo.push_back(a + (b - a) * t);
    }
    position_ += step;
  }
  position_ -= frames;
  previous_[0] = stereo[2 * (n - 1)];
  previous_[1] = stereo[2 * (n - 1) + 1];
}

void LinearResampler::reset() {
  position_ = 0.0;
  previous_[0] = previous_[1] = 0.0F;
  has_previous_ = false;
}

}  // namespace corvel

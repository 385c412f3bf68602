// The operating system's cryptographic random generator.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/error.h"

namespace corvel {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` completely; an error is permanent (the generator is unusable).
  virtual Result<void> fill(std::span<std::uint8_t> out) = 0;

  static std::unique_ptr<RandomSource> create();
};

}  // namespace corvel

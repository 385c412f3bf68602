// Moving noise for encoder tests: every frame costs what the rate control lets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvel::test {

inline std::vector<std::uint8_t> noise_image(std::size_t width, std::size_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> bgra(width * height * 4);
  std::uint32_t state = seed * 2654435761U + 1;
  for (std::size_t i = 0; i < bgra.size(); ++i) {
    state = state * 1664525U + 1013904223U;
    bgra[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(state >> 24);
  }
  return bgra;
}

}  // namespace corvel::test

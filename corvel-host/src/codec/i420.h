// BGRA to I420 (BT.601 limited range in floating point), the software encoder's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/row_runner.h"

namespace corvel {

struct I420Picture {
  std::size_t width = 0;  // even
  std::size_t height = 0;
  std::vector<std::uint8_t> y;  // width * height
  std::vector<std::uint8_t> u;  // width / 2 * height / 2
  std::vector<std::uint8_t> v;

  I420Picture(std::size_t w, std::size_t h)
      : width(w), height(h), y(w * h), u(w / 2 * (h / 2)), v(w / 2 * (h / 2)) {}
};

// One Y row and one U and V row (from source rows 2j and 2j + 1) of `picture`;
// the rows of `bgra` are `source_width` pixels long (at least the picture width).
void bgra_to_i420_y_row(std::size_t y, const std::uint8_t* bgra, std::size_t source_width,
                        I420Picture& picture);
void bgra_to_i420_uv_row(std::size_t j, const std::uint8_t* bgra, std::size_t source_width,
                         I420Picture& picture);

// The top-left picture-sized part of `bgra`, by pairs of rows through `run_rows`.
void bgra_to_i420(const std::uint8_t* bgra, std::size_t source_width, I420Picture& picture,
                  RowRunner run_rows);

}  // namespace corvel

// BGRA to NV12 (BT.601 limited range, integer arithmetic), the hardware encoder's input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/row_runner.h"

namespace corvel {

// One Y row: `out_row` gets `width` bytes from row `y` of `bgra` (rows of width * 4 bytes).
void bgra_to_y_row(std::size_t y, std::uint8_t* out_row, const std::uint8_t* bgra, std::size_t width);

// One interleaved U,V row from source rows 2j and 2j + 1: `half_width` pairs.
void bgra_to_uv_row(std::size_t j, std::uint8_t* out_row, const std::uint8_t* bgra, std::size_t width,
                    std::size_t half_width);

// The whole image (even width and height) into `nv12` (width * height * 3 / 2 bytes),
// row by row through `run_rows`, the Y plane before the U,V plane.
void bgra_to_nv12(const std::uint8_t* bgra, std::size_t width, std::size_t height, std::uint8_t* nv12,
                  RowRunner run_rows);

}  // namespace corvel

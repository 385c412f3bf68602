// Resizing BGRA images by point sampling, in the two forms the video path needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/row_runner.h"

namespace corvel {

// Any size to any size: each output pixel (x, y) takes the source pixel
// (x * sw / ow, y * sh / oh); rows are packed (width * 4 bytes). Runs row by
// row through `run_rows`.
void scale_bgra_nearest(const std::uint8_t* source, std::size_t source_width, std::size_t source_height,
                        std::uint8_t* out, std::size_t out_width, std::size_t out_height, RowRunner run_rows);

// A captured image reduced by a whole `divisor` (the rows of a capture may be
// padded, or shorter than the display): copies an image of `capture_height`
// rows (`length` bytes, rows of length / capture_height bytes) into `out` of
// `stream_width` x `stream_height` pixels, taking the top-left pixel of each
// `divisor` x `divisor` block. Pixels the image does not hold are left as they are.
void scale_image(const std::uint8_t* image, std::size_t length, std::size_t capture_height,
                 std::uint32_t divisor, std::uint8_t* out, std::size_t stream_width,
                 std::size_t stream_height);

}  // namespace corvel

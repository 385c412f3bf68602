// Resizing BGRA images by point sampling.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel {

// Each output pixel (x, y) takes the source pixel (x * sw / ow, y * sh / oh);
// rows are packed (width * 4 bytes). Runs row by row on the data-parallel pool.
void scale_bgra_nearest(const std::uint8_t* source, std::size_t source_width, std::size_t source_height,
                        std::uint8_t* out, std::size_t out_width, std::size_t out_height);

}  // namespace corvel

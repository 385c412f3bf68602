#include "codec/scale.h"

#include <algorithm>
#include <cstring>

namespace corvel {

void scale_bgra_nearest(const std::uint8_t* source, std::size_t source_width, std::size_t source_height,
                        std::uint8_t* out, std::size_t out_width, std::size_t out_height,
                        RowRunner run_rows) {
  run_rows(out_height, [&](std::size_t y) {
    const std::uint8_t* row = source + (y * source_height / out_height) * source_width * 4;
    std::uint8_t* target = out + y * out_width * 4;
    for (std::size_t x = 0; x < out_width; ++x) {
      std::memcpy(target + x * 4, row + (x * source_width / out_width) * 4, 4);
    }
  });
}

void scale_image(const std::uint8_t* image, std::size_t length, std::size_t capture_height,
                 std::uint32_t divisor, std::uint8_t* out, std::size_t stream_width,
                 std::size_t stream_height) {
  if (capture_height == 0 || divisor == 0) return;
  const std::size_t pitch = length / capture_height;
  // Reads stay inside the image even when its rows are narrower than the display.
  const std::size_t pixels_per_row = pitch / 4;
  const std::size_t columns = std::min(stream_width, (pixels_per_row + divisor - 1) / divisor);
  const std::size_t rows = std::min(stream_height, (capture_height + divisor - 1) / divisor);
  const std::size_t out_pitch = stream_width * 4;
  if (divisor == 1) {
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(out + r * out_pitch, image + r * pitch, columns * 4);
    return;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* source = image + divisor * r * pitch;
    std::uint8_t* target = out + r * out_pitch;
    for (std::size_t c = 0; c < columns; ++c) std::memcpy(target + c * 4, source + divisor * c * 4, 4);
  }
}

}  // namespace corvel

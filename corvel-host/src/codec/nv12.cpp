#include "codec/nv12.h"

#include "codec/colour_avx2.h"

namespace corvel {

void bgra_to_y_row(std::size_t y, std::uint8_t* out_row, const std::uint8_t* bgra, std::size_t width) {
  const std::uint8_t* row = bgra + y * width * 4;
  for (std::size_t x = avx2::available() ? avx2::nv12_y_row(row, out_row, width) : 0; x < width; ++x) {
    const std::int32_t b = row[x * 4];
    const std::int32_t g = row[x * 4 + 1];
    const std::int32_t r = row[x * 4 + 2];
    out_row[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  }
}

void bgra_to_uv_row(std::size_t j, std::uint8_t* out_row, const std::uint8_t* bgra, std::size_t width,
                    std::size_t half_width) {
  const std::uint8_t* top = bgra + 2 * j * width * 4;
  const std::uint8_t* bottom = top + width * 4;
  for (std::size_t i = avx2::available() ? avx2::nv12_uv_row(top, bottom, out_row, half_width) : 0;
       i < half_width; ++i) {
    const std::size_t p = i * 8;
    const std::int32_t b = (top[p] + top[p + 4] + bottom[p] + bottom[p + 4]) >> 2;
    const std::int32_t g = (top[p + 1] + top[p + 5] + bottom[p + 1] + bottom[p + 5]) >> 2;
    const std::int32_t r = (top[p + 2] + top[p + 6] + bottom[p + 2] + bottom[p + 6]) >> 2;
    out_row[2 * i] = static_cast<std::uint8_t>(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
    out_row[2 * i + 1] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
}

void bgra_to_nv12(const std::uint8_t* bgra, std::size_t width, std::size_t height, std::uint8_t* nv12,
                  RowRunner run_rows) {
  std::uint8_t* uv = nv12 + width * height;
  run_rows(height, [&](std::size_t y) { bgra_to_y_row(y, nv12 + y * width, bgra, width); });
  run_rows(height / 2, [&](std::size_t j) { bgra_to_uv_row(j, uv + j * width, bgra, width, width / 2); });
}

}  // namespace corvel

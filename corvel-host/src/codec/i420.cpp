#include "codec/i420.h"

#include <algorithm>

#include "codec/colour_avx2.h"

namespace corvel {
namespace {

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0F, 255.0F)); }

}  // namespace

void bgra_to_i420_y_row(std::size_t y, const std::uint8_t* bgra, std::size_t source_width,
                        I420Picture& picture) {
  const std::uint8_t* row = bgra + y * source_width * 4;
  std::uint8_t* out = picture.y.data() + y * picture.width;
  for (std::size_t x = avx2::available() ? avx2::i420_y_row(row, out, picture.width) : 0; x < picture.width;
       ++x) {
    const float b = row[x * 4];
    const float g = row[x * 4 + 1];
    const float r = row[x * 4 + 2];
    out[x] = to_byte(0.2578125F * r + 0.50390625F * g + 0.09765625F * b + 16.0F);
  }
}

void bgra_to_i420_uv_row(std::size_t j, const std::uint8_t* bgra, std::size_t source_width,
                         I420Picture& picture) {
  const std::size_t half_width = picture.width / 2;
  const std::uint8_t* top = bgra + 2 * j * source_width * 4;
  const std::uint8_t* bottom = top + source_width * 4;
  std::uint8_t* out_u = picture.u.data() + j * half_width;
  std::uint8_t* out_v = picture.v.data() + j * half_width;
  for (std::size_t i = avx2::available() ? avx2::i420_uv_row(top, bottom, out_u, out_v, half_width) : 0;
       i < half_width; ++i) {
    const std::size_t p = i * 8;
    const float b = static_cast<float>(top[p] + top[p + 4] + bottom[p] + bottom[p + 4]) * 0.25F;
    const float g = static_cast<float>(top[p + 1] + top[p + 5] + bottom[p + 1] + bottom[p + 5]) * 0.25F;
    const float r = static_cast<float>(top[p + 2] + top[p + 6] + bottom[p + 2] + bottom[p + 6]) * 0.25F;
    out_u[i] = to_byte(-0.1484375F * r - 0.2890625F * g + 0.4375F * b + 128.0F);
    out_v[i] = to_byte(0.4375F * r - 0.3671875F * g - 0.0703125F * b + 128.0F);
  }
}

void bgra_to_i420(const std::uint8_t* bgra, std::size_t source_width, I420Picture& picture,
                  RowRunner run_rows) {
  // A task per pair of rows reads its input once, while it is in the cache.
  run_rows(picture.height / 2, [&](std::size_t j) {
    bgra_to_i420_y_row(2 * j, bgra, source_width, picture);
    bgra_to_i420_y_row(2 * j + 1, bgra, source_width, picture);
    bgra_to_i420_uv_row(j, bgra, source_width, picture);
  });
}

}  // namespace corvel

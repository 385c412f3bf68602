#include "codec/scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "row_runners.h"

namespace corvel {
namespace {

TEST(ScaleBgra, PicksThePointSampledSourcePixels) {
  // 4 x 3 source, pixel value = its index; 2 x 2 takes columns 0, 2 and rows 0, 1 (3 / 2 = 1.5).
  std::vector<std::uint8_t> source;
  for (std::uint8_t i = 0; i < 12; ++i) source.insert(source.end(), {i, i, i, 255});
  std::vector<std::uint8_t> out(2 * 2 * 4);
  scale_bgra_nearest(source.data(), 4, 3, out.data(), 2, 2, test::threaded_rows);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 255, 2, 2, 2, 255, 4, 4, 4, 255, 6, 6, 6, 255}));
  std::vector<std::uint8_t> up(6 * 4 * 4);
  scale_bgra_nearest(source.data(), 4, 3, up.data(), 6, 4, test::threaded_rows);
  EXPECT_EQ(up[(3 * 6 + 5) * 4], 11);  // the last pixel maps onto the last one
  EXPECT_EQ(up[(1 * 6 + 1) * 4], 0);  // (1, 1) -> (0, 0)
}

// A pixel that names its own position, to check which source pixel lands where.
std::uint32_t pixel_at(std::size_t x, std::size_t y) { return static_cast<std::uint32_t>(y << 16 | x); }

TEST(ScaleImage, CopiesRowsOrPointSamplesAndStaysInsideTheImage) {
  struct Case {
    const char* name;
    std::size_t width, height, pitch_pixels;  // pitch_pixels < width: rows narrower than the display
    std::uint32_t divisor;
    std::size_t copied_columns;  // output columns the image can fill
  };
  for (const Case& c : std::vector<Case>{
           {"divisor 1", 7, 5, 7, 1, 7},
           {"divisor 1, padded rows", 7, 5, 9, 1, 7},
           {"divisor 2, odd sizes", 1366, 768, 1366, 2, 683},
           {"divisor 2, padded rows", 9, 7, 12, 2, 4},
           {"divisor 2, narrow rows", 10, 6, 5, 2, 3},
           {"divisor 1, narrow rows", 10, 6, 5, 1, 5},
       }) {
    std::vector<std::uint32_t> image(c.pitch_pixels * c.height);
    for (std::size_t y = 0; y < c.height; ++y) {
      for (std::size_t x = 0; x < c.pitch_pixels; ++x) image[y * c.pitch_pixels + x] = pixel_at(x, y);
    }
    std::size_t sw = c.width / c.divisor;
    std::size_t sh = c.height / c.divisor;
    std::vector<std::uint32_t> out(sw * sh, 0xDEADBEEF);
    scale_image(reinterpret_cast<const std::uint8_t*>(image.data()), image.size() * 4, c.height, c.divisor,
                reinterpret_cast<std::uint8_t*>(out.data()), sw, sh);
    for (std::size_t r = 0; r < sh; ++r) {
      for (std::size_t col = 0; col < sw; ++col) {
        std::uint32_t want = col < c.copied_columns ? pixel_at(col * c.divisor, r * c.divisor) : 0xDEADBEEF;
        ASSERT_EQ(out[r * sw + col], want) << c.name << " at " << col << "," << r;
      }
    }
  }
}

}  // namespace
}  // namespace corvel

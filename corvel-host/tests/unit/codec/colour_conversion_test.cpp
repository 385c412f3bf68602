#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/i420.h"
#include "codec/nv12.h"
#include "row_runners.h"

namespace corvel {
namespace {

struct Yuv {
  std::uint8_t y, u, v;
};

// The integer NV12 path rounds through its + 128; the floating-point I420 path truncates.
struct Colour {
  const char* name;
  std::uint8_t r, g, b;
  Yuv nv12, i420;
};

const Colour COLOURS[] = {
    {"white", 255, 255, 255, {235, 128, 128}, {235, 128, 128}},
    {"black", 0, 0, 0, {16, 128, 128}, {16, 128, 128}},
    {"red", 255, 0, 0, {82, 90, 240}, {81, 90, 239}},
    {"green", 0, 255, 0, {144, 54, 34}, {144, 54, 34}},
    {"blue", 0, 0, 255, {41, 240, 110}, {40, 239, 110}},
};

std::vector<std::uint8_t> solid(std::size_t width, std::size_t height, std::uint8_t r, std::uint8_t g,
                                std::uint8_t b) {
  std::vector<std::uint8_t> bgra(width * height * 4);
  for (std::size_t i = 0; i < width * height; ++i) {
    bgra[i * 4] = b;
    bgra[i * 4 + 1] = g;
    bgra[i * 4 + 2] = r;
    bgra[i * 4 + 3] = 0x5A;
  }
  return bgra;
}

TEST(ColourConversion, SolidColoursGiveTheirLimitedRangeValues) {
  for (const Colour& c : COLOURS) {
    SCOPED_TRACE(c.name);
    const std::size_t w = 6, h = 4;
    const std::vector<std::uint8_t> bgra = solid(w, h, c.r, c.g, c.b);
    std::vector<std::uint8_t> nv12(w * h * 3 / 2, 0);
    bgra_to_nv12(bgra.data(), w, h, nv12.data(), test::threaded_rows);
    for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(nv12[i], c.nv12.y) << i;
    for (std::size_t i = w * h; i < nv12.size(); i += 2) {
      ASSERT_EQ(nv12[i], c.nv12.u) << i;
      ASSERT_EQ(nv12[i + 1], c.nv12.v) << i;
    }
    I420Picture picture(w, h);
    bgra_to_i420(bgra.data(), w, picture, test::threaded_rows);
    for (std::uint8_t y : picture.y) ASSERT_EQ(y, c.i420.y);
    for (std::uint8_t u : picture.u) ASSERT_EQ(u, c.i420.u);
    for (std::uint8_t v : picture.v) ASSERT_EQ(v, c.i420.v);
  }
}

TEST(Nv12, ChromaUsesTheTruncatedMeanOfEachBlock) {
  // Red 10, 11, 11, 11: the mean 10.75 becomes 10, so V = ((1120 + 128) >> 8) + 128 = 132.
  std::vector<std::uint8_t> bgra = {0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 11, 0, 0, 0, 11, 0};
  std::uint8_t uv[2] = {};
  bgra_to_uv_row(0, uv, bgra.data(), 2, 1);
  EXPECT_EQ(uv[0], ((-38 * 10 + 128) >> 8) + 128);
  EXPECT_EQ(uv[1], 132);
}

TEST(Nv12, PlanesFollowThePixelLayout) {
  // 4 x 4: left half white, right half black; bottom rows blue on the left.
  const std::size_t w = 4, h = 4;
  std::vector<std::uint8_t> bgra;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (x >= 2)
        bgra.insert(bgra.end(), {0, 0, 0, 0});
      else if (y < 2)
        bgra.insert(bgra.end(), {255, 255, 255, 0});
      else
        bgra.insert(bgra.end(), {255, 0, 0, 0});
    }
  }
  std::vector<std::uint8_t> nv12(w * h * 3 / 2, 0);
  bgra_to_nv12(bgra.data(), w, h, nv12.data(), test::threaded_rows);
  const std::vector<std::uint8_t> expected = {
      235, 235, 16,  16,  235, 235, 16,  16,  41, 41, 16, 16, 41, 41, 16, 16,  // Y
      128, 128, 128, 128, 240, 110, 128, 128,  // U,V pairs
  };
  EXPECT_EQ(nv12, expected);
}

TEST(I420, ChromaUsesTheExactMeanOfEachBlock) {
  // Red 2, 3, 3, 3: V = 0.4375 * 2.75 + 128 = 129.2 gives 129; a truncated mean (2) would give 128.
  std::vector<std::uint8_t> bgra = {0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0};
  I420Picture picture(2, 2);
  bgra_to_i420(bgra.data(), 2, picture, test::threaded_rows);
  EXPECT_EQ(picture.u[0], 127);  // -0.1484375 * 2.75 + 128 = 127.6
  EXPECT_EQ(picture.v[0], 129);
}

TEST(I420, ReadsSourceRowsOfTheirOwnLength) {
  // A 3 x 2 source converted as 2 x 2: the third column is skipped, not read as the next row.
  std::vector<std::uint8_t> bgra = solid(3, 2, 255, 255, 255);
  for (std::size_t i = 8; i < bgra.size(); i += 12) bgra[i] = bgra[i + 1] = bgra[i + 2] = 0;
  I420Picture picture(2, 2);
  bgra_to_i420(bgra.data(), 3, picture, test::threaded_rows);
  EXPECT_EQ(picture.y, (std::vector<std::uint8_t>{235, 235, 235, 235}));
  EXPECT_EQ(picture.u[0], 128);
}

// The I420 formulas exactly as written, in single-precision floating point.
int i420_byte(float value) { return static_cast<int>(std::clamp(value, 0.0F, 255.0F)); }

int i420_luma(int r, int g, int b) {
  return i420_byte(0.2578125F * static_cast<float>(r) + 0.50390625F * static_cast<float>(g) +
                   0.09765625F * static_cast<float>(b) + 16.0F);
}

// Arguments: the sums of the four pixels of a block.
Yuv i420_chroma(int r_sum, int g_sum, int b_sum) {
  const float r = static_cast<float>(r_sum) * 0.25F;
  const float g = static_cast<float>(g_sum) * 0.25F;
  const float b = static_cast<float>(b_sum) * 0.25F;
  return {0, static_cast<std::uint8_t>(i420_byte(-0.1484375F * r - 0.2890625F * g + 0.4375F * b + 128.0F)),
          static_cast<std::uint8_t>(i420_byte(0.4375F * r - 0.3671875F * g - 0.0703125F * b + 128.0F))};
}

// The fast rows compute I420 in integers: every one of the 2^24 colours
// gives the floating-point luma (and the NV12 luma its integer formula).
TEST(ColourConversion, LumaRowsMatchTheFormulasForEveryColour) {
  constexpr std::size_t w = 4096;  // each row pair: one red value, 32 green values, every blue value
  std::vector<std::uint8_t> bgra(w * 2 * 4);
  std::vector<std::uint8_t> nv12_row(w);
  I420Picture i420(w, 2);
  for (int r = 0; r < 256; ++r) {
    for (int g_base = 0; g_base < 256; g_base += 32) {
      for (std::size_t p = 0; p < w * 2; ++p) {
        bgra[p * 4] = static_cast<std::uint8_t>(p % 256);
        bgra[p * 4 + 1] = static_cast<std::uint8_t>(g_base + static_cast<int>(p / 256));
        bgra[p * 4 + 2] = static_cast<std::uint8_t>(r);
        bgra[p * 4 + 3] = static_cast<std::uint8_t>(p * 7);
      }
      for (std::size_t y = 0; y < 2; ++y) {
        bgra_to_i420_y_row(y, bgra.data(), w, i420);
        bgra_to_y_row(y, nv12_row.data(), bgra.data(), w);
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t p = y * w + x;
          const int b = bgra[p * 4], g = bgra[p * 4 + 1];
          ASSERT_EQ(i420.y[p], i420_luma(r, g, b)) << r << "," << g << "," << b;
          ASSERT_EQ(nv12_row[x], ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16) << r << "," << g << "," << b;
        }
      }
    }
  }
}

// Chroma of millions of random blocks, half of them with channels of equal
// extreme pixels, against the floating-point I420 and integer NV12 formulas.
TEST(ColourConversion, ChromaRowsMatchTheFormulasForRandomBlocks) {
  constexpr std::size_t w = 4096;
  std::mt19937 random(11);
  std::vector<std::uint8_t> bgra(w * 2 * 4);
  std::vector<std::uint8_t> nv12_row(w);
  I420Picture i420(w, 2);
  for (int round = 0; round < 1024; ++round) {
    for (std::size_t i = 0; i < w / 2; ++i) {
      for (int c = 0; c < 4; ++c) {
        const auto pick = static_cast<std::uint32_t>(random());
        const bool extreme = (pick & 3) == 0;
        for (std::size_t corner : {2 * i, 2 * i + 1, w + 2 * i, w + 2 * i + 1}) {
          bgra[corner * 4 + static_cast<std::size_t>(c)] =
              static_cast<std::uint8_t>(extreme ? ((pick & 4) != 0 ? 255 : 0) : random());
        }
      }
    }
    bgra_to_i420_uv_row(0, bgra.data(), w, i420);
    bgra_to_uv_row(0, nv12_row.data(), bgra.data(), w, w / 2);
    for (std::size_t i = 0; i < w / 2; ++i) {
      int sum[3] = {};
      for (int c = 0; c < 3; ++c) {
        for (std::size_t corner : {2 * i, 2 * i + 1, w + 2 * i, w + 2 * i + 1}) {
          sum[c] += bgra[corner * 4 + static_cast<std::size_t>(c)];
        }
      }
      const Yuv want = i420_chroma(sum[2], sum[1], sum[0]);
      ASSERT_EQ(i420.u[i], want.u) << sum[2] << "," << sum[1] << "," << sum[0];
      ASSERT_EQ(i420.v[i], want.v) << sum[2] << "," << sum[1] << "," << sum[0];
      const int b = sum[0] >> 2, g = sum[1] >> 2, r = sum[2] >> 2;
      ASSERT_EQ(nv12_row[2 * i], ((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
      ASSERT_EQ(nv12_row[2 * i + 1], ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

// The conversions written out pixel by pixel, for random images whose rows
// are long enough for the wide vector paths and end with a partial group.
TEST(ColourConversion, WholeImagesMatchThePerPixelFormulas) {
  std::mt19937 random(7);
  for (std::size_t w : {2U, 34U, 70U, 1922U}) {
    SCOPED_TRACE(w);
    const std::size_t h = 6;
    std::vector<std::uint8_t> bgra(w * h * 4);
    for (std::uint8_t& byte : bgra) byte = static_cast<std::uint8_t>(random());
    const auto at = [&](std::size_t x, std::size_t y, int c) {
      return std::int32_t{bgra[(y * w + x) * 4 + c]};
    };

    std::vector<std::uint8_t> nv12(w * h * 3 / 2);
    bgra_to_nv12(bgra.data(), w, h, nv12.data(), test::threaded_rows);
    I420Picture i420(w, h);
    bgra_to_i420(bgra.data(), w, i420, test::threaded_rows);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const std::int32_t b = at(x, y, 0), g = at(x, y, 1), r = at(x, y, 2);
        ASSERT_EQ(nv12[y * w + x], ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16) << x << "," << y;
        const double yf = 0.2578125 * r + 0.50390625 * g + 0.09765625 * b + 16;
        ASSERT_EQ(i420.y[y * w + x], static_cast<int>(yf)) << x << "," << y;
      }
    }
    for (std::size_t j = 0; j < h / 2; ++j) {
      for (std::size_t i = 0; i < w / 2; ++i) {
        std::int32_t sum[3] = {};
        for (int c = 0; c < 3; ++c) {
          sum[c] = at(2 * i, 2 * j, c) + at(2 * i + 1, 2 * j, c) + at(2 * i, 2 * j + 1, c) +
                   at(2 * i + 1, 2 * j + 1, c);
        }
        const std::int32_t b = sum[0] >> 2, g = sum[1] >> 2, r = sum[2] >> 2;
        ASSERT_EQ(nv12[w * h + j * w + 2 * i], ((112 * b - 74 * g - 38 * r + 128) >> 8) + 128)
            << i << "," << j;
        ASSERT_EQ(nv12[w * h + j * w + 2 * i + 1], ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)
            << i << "," << j;
        const double bf = sum[0] / 4.0, gf = sum[1] / 4.0, rf = sum[2] / 4.0;
        const double uf = -0.1484375 * rf - 0.2890625 * gf + 0.4375 * bf + 128;
        const double vf = 0.4375 * rf - 0.3671875 * gf - 0.0703125 * bf + 128;
        ASSERT_EQ(i420.u[j * (w / 2) + i], static_cast<int>(uf)) << i << "," << j;
        ASSERT_EQ(i420.v[j * (w / 2) + i], static_cast<int>(vf)) << i << "," << j;
      }
    }
  }
}

}  // namespace
}  // namespace corvel

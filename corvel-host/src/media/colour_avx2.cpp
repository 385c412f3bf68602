#include "media/colour_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace corvel::avx2 {
namespace {

#define CORVEL_AVX2 [[gnu::target("avx2")]]

// 16 x 16-bit values, in two groups of 8 pixels each, as 16 bytes in pixel order.
CORVEL_AVX2 inline __m128i pack_words(__m256i words) {
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Two registers of 8 x 32-bit values (pixels 0-7 and 8-15) as 16 x 16-bit in pixel order.
CORVEL_AVX2 inline __m256i pack_dwords(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
}

// 8 BGRA pixels: 66 R + 129 G + 25 B as 32-bit values.
CORVEL_AVX2 inline __m256i y_sum(const std::uint8_t* pixels) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  const __m256i blue_red = _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF));
  const __m256i green_alpha = _mm256_srli_epi16(v, 8);
  return _mm256_add_epi32(_mm256_madd_epi16(blue_red, _mm256_set1_epi32((66 << 16) | 25)),
                          _mm256_madd_epi16(green_alpha, _mm256_set1_epi32(129)));
}

// Sums of the four pixels of 4 blocks (8 columns of two rows): in each 64-bit
// group the low 32 bits hold the sums (B, R) or (G, A) as 16-bit values.
struct BlockSums {
  __m256i blue_red;
  __m256i green_alpha;
};

CORVEL_AVX2 inline BlockSums block_sums(const std::uint8_t* top, const std::uint8_t* bottom) {
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
  const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i br = _mm256_add_epi16(_mm256_and_si256(t, low_bytes), _mm256_and_si256(b, low_bytes));
  const __m256i ga = _mm256_add_epi16(_mm256_srli_epi16(t, 8), _mm256_srli_epi16(b, 8));
  return {_mm256_add_epi16(br, _mm256_srli_epi64(br, 32)), _mm256_add_epi16(ga, _mm256_srli_epi64(ga, 32))};
}

// (first, second) 16-bit coefficients for the madd of (B, R) or (G, A) pairs.
CORVEL_AVX2 inline __m256i coefficients(int first, int second) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(second) << 16) |
                                            (static_cast<unsigned>(first) & 0xFFFF)));
}

CORVEL_AVX2 inline __m256i to_int_clamped(__m256 value) {
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0F)));
}

// The even 32-bit lanes of four registers (4 blocks each) as 16 bytes in block order.
CORVEL_AVX2 inline __m128i even_lanes_as_bytes(const __m256i* parts) {
  const __m256i even_first = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  __m128i low[4];
  for (int k = 0; k < 4; ++k) low[k] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(parts[k], even_first));
  return pack_words(pack_dwords(_mm256_set_m128i(low[1], low[0]), _mm256_set_m128i(low[3], low[2])));
}

}  // namespace

bool available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

CORVEL_AVX2 std::size_t nv12_y_row(const std::uint8_t* row, std::uint8_t* out, std::size_t width) {
  std::size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i rounding = _mm256_set1_epi32(128);
    const __m256i first = _mm256_srli_epi32(_mm256_add_epi32(y_sum(row + x * 4), rounding), 8);
    const __m256i second = _mm256_srli_epi32(_mm256_add_epi32(y_sum(row + x * 4 + 32), rounding), 8);
    const __m256i y = _mm256_add_epi16(pack_dwords(first, second), _mm256_set1_epi16(16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pack_words(y));
  }
  return x;
}

CORVEL_AVX2 std::size_t nv12_uv_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out,
                                    std::size_t half_width) {
  std::size_t i = 0;
  for (; i + 8 <= half_width; i += 8) {
    __m256i pairs[2];
    for (int half = 0; half < 2; ++half) {
      const BlockSums sums = block_sums(top + (i + 4 * half) * 8, bottom + (i + 4 * half) * 8);
      // Truncated means of (B, R) and (G, A).
      const __m256i br = _mm256_srli_epi16(sums.blue_red, 2);
      const __m256i ga = _mm256_srli_epi16(sums.green_alpha, 2);
      const __m256i rounding = _mm256_set1_epi32(128);
      __m256i u = _mm256_add_epi32(_mm256_madd_epi16(br, coefficients(112, -38)),
                                   _mm256_madd_epi16(ga, coefficients(-74, 0)));
      __m256i v = _mm256_add_epi32(_mm256_madd_epi16(br, coefficients(-18, 112)),
                                   _mm256_madd_epi16(ga, coefficients(-94, 0)));
      u = _mm256_srai_epi32(_mm256_add_epi32(u, rounding), 8);
      v = _mm256_srai_epi32(_mm256_add_epi32(v, rounding), 8);
      // Each 64-bit group becomes (U, V) as two 32-bit values.
      pairs[half] = _mm256_add_epi32(_mm256_blend_epi32(u, _mm256_slli_epi64(v, 32), 0xAA), rounding);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), pack_words(pack_dwords(pairs[0], pairs[1])));
  }
  return i;
}

CORVEL_AVX2 std::size_t i420_y_row(const std::uint8_t* row, std::uint8_t* out, std::size_t width) {
  std::size_t x = 0;
  const __m256i byte = _mm256_set1_epi32(0xFF);
  for (; x + 16 <= width; x += 16) {
    __m256i y[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (x + 8 * half) * 4));
      const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(v, byte));
      const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
      const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
      const __m256 value = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(0.2578125F)),
                                      _mm256_mul_ps(g, _mm256_set1_ps(0.50390625F))),
                        _mm256_mul_ps(b, _mm256_set1_ps(0.09765625F))),
          _mm256_set1_ps(16.0F));
      y[half] = to_int_clamped(value);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pack_words(pack_dwords(y[0], y[1])));
  }
  return x;
}

CORVEL_AVX2 std::size_t i420_uv_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out_u,
                                    std::uint8_t* out_v, std::size_t half_width) {
  std::size_t i = 0;
  const __m256i low_word = _mm256_set1_epi64x(0xFFFF);
  for (; i + 16 <= half_width; i += 16) {
    __m256i u[4];
    __m256i v[4];
    for (int quarter = 0; quarter < 4; ++quarter) {
      const BlockSums sums = block_sums(top + (i + 4 * quarter) * 8, bottom + (i + 4 * quarter) * 8);
      // One 64-bit group per block: its sums as floats, times 0.25 for the means.
      const __m256 quarter_scale = _mm256_set1_ps(0.25F);
      const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(sums.blue_red, low_word)), quarter_scale);
      const __m256 r = _mm256_mul_ps(
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi64(sums.blue_red, 16), low_word)), quarter_scale);
      const __m256 g = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(sums.green_alpha, low_word)), quarter_scale);
      const __m256 centre = _mm256_set1_ps(128.0F);
      const __m256 uf = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(-0.1484375F)),
                                      _mm256_mul_ps(g, _mm256_set1_ps(-0.2890625F))),
                        _mm256_mul_ps(b, _mm256_set1_ps(0.4375F))),
          centre);
      const __m256 vf = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(0.4375F)),
                                      _mm256_mul_ps(g, _mm256_set1_ps(-0.3671875F))),
                        _mm256_mul_ps(b, _mm256_set1_ps(-0.0703125F))),
          centre);
      u[quarter] = to_int_clamped(uf);  // values in the even 32-bit lanes
      v[quarter] = to_int_clamped(vf);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_u + i), even_lanes_as_bytes(u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_v + i), even_lanes_as_bytes(v));
  }
  return i;
}

}  // namespace corvel::avx2

#else

namespace corvel::avx2 {

bool available() { return false; }
std::size_t nv12_y_row(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
std::size_t nv12_uv_row(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
std::size_t i420_y_row(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
std::size_t i420_uv_row(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::size_t) {
  return 0;
}

}  // namespace corvel::avx2

#endif

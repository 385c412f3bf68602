#include "codec/colour_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace corvel::avx2 {
namespace {

#define CORVEL_AVX2 [[gnu::target("avx2")]]

// The I420 rows work in integers with the floating-point results: its
// coefficients are multiples of 1/256 and the block means multiples of 1/4,
// so every float sum is exact (at most 18 significant bits), never leaves
// 16..240 (no clamping), and truncating it equals flooring
// (66 R + 129 G + 25 B) / 256 and, over the block sums,
// (112 B - 74 G - 38 R) / 1024 and (112 R - 94 G - 18 B) / 1024.

CORVEL_AVX2 inline __m256i load(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// 32 pixels: the 16-bit (66 R + 129 G + 25 B + bias) >> 8 as 32 bytes in pixel order.
// The largest sum, 56100 + bias, stays within unsigned 16 bits.
CORVEL_AVX2 inline __m256i luma_32(const std::uint8_t* pixels, std::int16_t bias) {
  // 129 G does not fit a signed byte: 65 G and 64 G by two multiply-adds.
  const __m256i weights = _mm256_set1_epi32(static_cast<int>((66U << 16) | (65U << 8) | 25U));
  const __m256i green = _mm256_set1_epi32(64 << 8);
  __m256i words[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i v = load(pixels + 32 * k);
    words[k] = _mm256_add_epi16(_mm256_maddubs_epi16(v, weights), _mm256_maddubs_epi16(v, green));
  }
  const __m256i rounding = _mm256_set1_epi16(bias);
  // Per 128-bit lane: pixels 0-3 of the first register, then 0-3 of the second.
  const __m256i first =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(words[0], words[1]), rounding), 8);
  const __m256i second =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(words[2], words[3]), rounding), 8);
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// 4 blocks of 2 x 2 pixels (8 columns of two rows): the sums of their B, G, R, A
// as 16-bit values, a block per 64 bits; lane 0 holds the first two blocks.
CORVEL_AVX2 inline __m256i block_sums(const std::uint8_t* top, const std::uint8_t* bottom) {
  // Each pixel pair's channels side by side, so one multiply-add sums a pair.
  const __m256i pair_channels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                                 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i t = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(top), pair_channels), ones);
  const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(bottom), pair_channels), ones);
  return _mm256_add_epi16(t, b);
}

// 16 NV12 blocks: bytes [U0 V0 U1 V1 ... U15 V15]. The truncated means fit
// bytes and every weighted sum of them signed 16 bits, so the whole sum runs
// on bytes and 16-bit values; + 128 and + 128 << 8 fold into one bias.
CORVEL_AVX2 inline __m256i nv12_chroma_16(const std::uint8_t* top, const std::uint8_t* bottom) {
  const __m256i u_weights =
      _mm256_set1_epi32(static_cast<int>((0U << 24) | (0xDAU << 16) | (0xB6U << 8) | 112U));
  const __m256i v_weights =
      _mm256_set1_epi32(static_cast<int>((0U << 24) | (112U << 16) | (0xA2U << 8) | 0xEEU));
  const __m256i bias = _mm256_set1_epi16(static_cast<std::int16_t>(128 + (128 << 8) - 65536));
  __m256i means[4];
  for (int k = 0; k < 4; ++k) means[k] = _mm256_srli_epi16(block_sums(top + 32 * k, bottom + 32 * k), 2);
  __m256i halves[2];
  for (int h = 0; h < 2; ++h) {
    // Lane 0: blocks 0, 1, 4, 5 of this half; lane 1: blocks 2, 3, 6, 7.
    const __m256i bytes = _mm256_packus_epi16(means[2 * h], means[2 * h + 1]);
    const __m256i uv =
        _mm256_hadd_epi16(_mm256_maddubs_epi16(bytes, u_weights), _mm256_maddubs_epi16(bytes, v_weights));
    halves[h] = _mm256_srli_epi16(_mm256_add_epi16(uv, bias), 8);
  }
  // Per lane [U0 U1 U4 U5 V0 V1 V4 V5 U8 ...]: blocks 0-7 into lane 0, then U and V interleaved.
  const __m256i grouped = _mm256_permute4x64_epi64(_mm256_packus_epi16(halves[0], halves[1]), 0xD8);
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 8, 12, 9, 13, 2, 6, 3, 7, 10, 14, 11, 15, 0, 4, 1,
                                              5, 8, 12, 9, 13, 2, 6, 3, 7, 10, 14, 11, 15);
  return _mm256_shuffle_epi8(grouped, interleave);
}

// 16 I420 blocks: bytes [U0 ... U7 V0 ... V7 | U8 ... U15 V8 ... V15] of
// ((weights . sums) + (128 << 10)) >> 10, in 32 bits.
CORVEL_AVX2 inline __m256i i420_chroma_16(const std::uint8_t* top, const std::uint8_t* bottom) {
  const __m256i u_weights =
      _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
  const __m256i v_weights =
      _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
  const __m256i bias = _mm256_set1_epi32(128 << 10);
  __m256i values[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i sums = block_sums(top + 32 * k, bottom + 32 * k);
    // Per lane: U of blocks 4k, 4k + 1, V of the same (lane 1: blocks 4k + 2, 4k + 3).
    const __m256i uv =
        _mm256_hadd_epi32(_mm256_madd_epi16(sums, u_weights), _mm256_madd_epi16(sums, v_weights));
    values[k] = _mm256_srli_epi32(_mm256_add_epi32(uv, bias), 10);
  }
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(values[0], values[1]),
                                            _mm256_packus_epi32(values[2], values[3]));
  // Dwords of [U U V V] per block pair, into block order, then U apart from V.
  const __m256i pairs = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8,
                                         9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  return _mm256_shuffle_epi8(pairs, split);
}

// ((x + 128) >> 8) + 16 as one shift; x / 256 + 16 floored.
constexpr std::int16_t NV12_Y_BIAS = 128 + (16 << 8);
constexpr std::int16_t I420_Y_BIAS = 16 << 8;

}  // namespace

bool available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

CORVEL_AVX2 std::size_t nv12_y_row(const std::uint8_t* row, std::uint8_t* out, std::size_t width) {
  std::size_t x = 0;
  for (; x + 32 <= width; x += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), luma_32(row + x * 4, NV12_Y_BIAS));
  }
  return x;
}

CORVEL_AVX2 std::size_t nv12_uv_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out,
                                    std::size_t half_width) {
  std::size_t i = 0;
  for (; i + 16 <= half_width; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), nv12_chroma_16(top + i * 8, bottom + i * 8));
  }
  return i;
}

CORVEL_AVX2 std::size_t i420_y_row(const std::uint8_t* row, std::uint8_t* out, std::size_t width) {
  std::size_t x = 0;
  for (; x + 32 <= width; x += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), luma_32(row + x * 4, I420_Y_BIAS));
  }
  return x;
}

CORVEL_AVX2 std::size_t i420_uv_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out_u,
                                    std::uint8_t* out_v, std::size_t half_width) {
  std::size_t i = 0;
  for (; i + 16 <= half_width; i += 16) {
    const __m256i planes = _mm256_permute4x64_epi64(i420_chroma_16(top + i * 8, bottom + i * 8), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_u + i), _mm256_castsi256_si128(planes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_v + i), _mm256_extracti128_si256(planes, 1));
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

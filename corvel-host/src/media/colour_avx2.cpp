#include "media/colour_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace corvel::avx2 {
namespace {

#define CORVEL_AVX2 [[gnu::target("avx2")]]

// Both conversions are exact in integers: the I420 coefficients are
// multiples of 1/256 and their block means multiples of 1/4, so its
// floating-point sums carry no rounding error and truncating them equals
// flooring the integer sums (66 R + 129 G + 25 B) / 256 and
// (112 B - 74 G - 38 R) / 1024, (112 R - 94 G - 18 B) / 1024 of block sums.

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
  const __m256i first = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(words[0], words[1]), rounding), 8);
  const __m256i second = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(words[2], words[3]), rounding), 8);
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// 16 blocks of 2 x 2 pixels (32 columns of two rows): bytes [U0 V0 U1 V1 ... U7 V7 | U8 V8 ... U15 V15]
// of ((u_weights . sums >> mean_shift) + bias) >> shift, the same for V.
struct ChromaForm {
  int mean_shift;  // 2 for truncated means, 0 for plain sums
  int bias;
  int shift;
};

template <ChromaForm form>
CORVEL_AVX2 inline __m256i chroma_16(const std::uint8_t* top, const std::uint8_t* bottom) {
  // Each pixel pair's channels side by side, then summed in 16 bits: B G R A sums per block.
  const __m256i pair_channels =
      _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13,
                       10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i u_weights = _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
  const __m256i v_weights = _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
  const __m256i bias = _mm256_set1_epi32(form.bias);
  __m256i values[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i t = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(top + 32 * k), pair_channels), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(bottom + 32 * k), pair_channels), ones);
    const __m256i sums = _mm256_srli_epi16(_mm256_add_epi16(t, b), form.mean_shift);
    // Per lane: U of blocks 4k, 4k + 1, V of the same (lane 1: blocks 4k + 2, 4k + 3).
    const __m256i uv = _mm256_hadd_epi32(_mm256_madd_epi16(sums, u_weights), _mm256_madd_epi16(sums, v_weights));
    values[k] = _mm256_srli_epi32(_mm256_add_epi32(uv, bias), form.shift);
  }
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(values[0], values[1]),
                                            _mm256_packus_epi32(values[2], values[3]));
  // Dwords of [U U V V] per block pair, into block order, then U and V interleaved.
  const __m256i pairs = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const __m256i interleave =
      _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15, 0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12,
                       14, 13, 15);
  return _mm256_shuffle_epi8(pairs, interleave);
}

// ((x + 128) >> 8) + 16 and ((x + 128) >> 8) + 128 as one shift; x / 256 + 16 and x / 1024 + 128 floored.
constexpr std::int16_t NV12_Y_BIAS = 128 + (16 << 8);
constexpr std::int16_t I420_Y_BIAS = 16 << 8;
constexpr ChromaForm NV12_CHROMA{2, 128 + (128 << 8), 8};
constexpr ChromaForm I420_CHROMA{0, 128 << 10, 10};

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
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), chroma_16<NV12_CHROMA>(top + i * 8, bottom + i * 8));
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
  // U and V apart: each lane's interleaved pairs split into 8 U then 8 V bytes.
  const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12,
                                         14, 1, 3, 5, 7, 9, 11, 13, 15);
  for (; i + 16 <= half_width; i += 16) {
    const __m256i planes = _mm256_permute4x64_epi64(
        _mm256_shuffle_epi8(chroma_16<I420_CHROMA>(top + i * 8, bottom + i * 8), split), 0xD8);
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

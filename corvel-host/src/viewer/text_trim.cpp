#include "viewer/text_trim.h"

#include <cstdint>

#include "core/utf8.h"

namespace corvel {
namespace {

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Length of the sequence starting with lead byte `b` (valid input).
std::size_t sequence_length(std::uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  const std::uint8_t b = byte_at(s, i);
  if (n == 1) return b;
  char32_t c = b & (0xFFU >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte_at(s, i + k) & 0x3FU);
  return c;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = sequence_length(byte_at(text, begin));
    if (begin + n > text.size() || !is_unicode_space(decode_at(text, begin, n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (byte_at(text, start) & 0xC0U) == 0x80U) --start;
    const std::size_t n = end - start;
    if (!is_unicode_space(decode_at(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace corvel

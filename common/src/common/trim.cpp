#include "common/trim.h"

#include <cstdint>

#include "common/utf8.h"

namespace corvel {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_at(text, begin);
    if (!step.code_point || !is_unicode_space(*step.code_point)) break;
    begin += step.length;
  }
  // From the back: step to the start of the last code point, then test it.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    const Utf8Step step = decode_utf8_at(text, start);
    if (!step.code_point || start + step.length != end || !is_unicode_space(*step.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::u32string_view trim_unicode_space(std::u32string_view text) {
  while (!text.empty() && is_unicode_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_unicode_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace corvel

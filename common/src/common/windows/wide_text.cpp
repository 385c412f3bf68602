#include "common/windows/wide_text.h"

#include "common/utf8.h"

namespace corvel {

// wchar_t is 16 bits on Windows: the text is UTF-16 as it stands.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring to_wide(std::string_view utf8) {
  std::u16string units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string from_wide(std::wstring_view utf16) {
  std::u16string units(utf16.begin(), utf16.end());
  return utf16_to_utf8(units);
}

}  // namespace corvel

#include "platform/windows/system_message.h"

#include <windows.h>

#include "platform/unicode.h"

namespace corvel {

std::string system_message(std::uint32_t code) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                static_cast<DWORD>(std::size(buffer)), nullptr);
  std::u16string units(reinterpret_cast<const char16_t*>(buffer), length);
  while (!units.empty() && (units.back() == u' ' || units.back() == u'\r' || units.back() == u'\n' ||
                            units.back() == u'\t')) {
    units.pop_back();
  }
  std::string text = utf16_to_utf8(units);
  if (text.empty()) return "system error " + std::to_string(code);
  return text;
}

}  // namespace corvel

#include "common/windows/system_message.h"

#include <windows.h>

#include "common/trim.h"
#include "common/windows/wide_text.h"

namespace corvel {

std::string system_message(std::uint32_t code) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  const std::string text(trim_unicode_space(from_wide(std::wstring_view(buffer, length))));
  if (text.empty()) return "system error " + std::to_string(code);
  return text;
}

}  // namespace corvel

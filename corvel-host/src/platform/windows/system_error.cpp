#include "platform/windows/system_error.h"

#include "common/trim.h"
#include "common/windows/wide_text.h"
#include "platform/system_error.h"

namespace corvel {

std::string SystemError::display_text() const {
  return system_error_display_text(static_cast<std::uint32_t>(code), message);
}

std::string SystemError::debug_text() const {
  return system_error_debug_text(static_cast<std::uint32_t>(code), message);
}

SystemError system_error(HRESULT code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = buffer == nullptr
                            ? std::string()
                            : std::string(trim_unicode_space(from_wide(std::wstring_view(buffer, length))));
  if (buffer != nullptr) LocalFree(buffer);
  return SystemError{code, message};
}

}  // namespace corvel

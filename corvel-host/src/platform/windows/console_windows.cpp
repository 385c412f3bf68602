#include <io.h>
#include <windows.h>

#include "common/windows/wide_text.h"
#include "platform/console.h"

namespace corvel {

void hide_console_window() {
  // The console stays attached, so printing goes on working.
  if (HWND console = GetConsoleWindow(); console != nullptr) ShowWindow(console, SW_HIDE);
}

bool write_console_text(std::FILE* stream, std::string_view utf8) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return false;
  (void)std::fflush(stream);  // whatever went through the stream comes first
  std::wstring wide = to_wide(utf8);
  const wchar_t* rest = wide.data();
  auto left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (WriteConsoleW(handle, rest, left, &written, nullptr) == 0 || written == 0) break;
    rest += written;
    left -= written;
  }
  return true;
}

}  // namespace corvel

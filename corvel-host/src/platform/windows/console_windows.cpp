#include <windows.h>

#include "platform/console.h"

namespace corvel {

void hide_console_window() {
  // The console stays attached, so printing goes on working.
  if (HWND console = GetConsoleWindow(); console != nullptr) ShowWindow(console, SW_HIDE);
}

}  // namespace corvel

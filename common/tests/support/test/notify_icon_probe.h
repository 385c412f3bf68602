// What a test sees of a notification icon on Windows from outside.
#pragma once

#include "common/windows/notify_icon.h"

namespace corvel::test {

// Removes the icon of `window` as a vanishing taskbar does; false when there was none.
inline bool remove_notify_icon(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = NotifyIcon::ICON_ID;
  return Shell_NotifyIconW(NIM_DELETE, &data) != 0;
}

}  // namespace corvel::test

// A window of the Wine end-to-end tests: it covers a known rectangle of the
// screen and prints one line per mouse, key, character and wheel message it
// gets, with the message's extra-information value, so the test reads them
// from standard output. At start it prints Wine's monitor list and its own
// rectangle, then "ready".
//
//   monitor LEFT TOP WIDTH HEIGHT PRIMARY
//   window LEFT TOP WIDTH HEIGHT
//   ready
//   move X Y EXTRA          (screen coordinates of the pointer)
//   ldown|lup|rdown|rup X Y EXTRA
//   wheel DELTA EXTRA
//   keydown|keyup|syskeydown|syskeyup VK SCAN EXTENDED EXTRA
//   char CODE_UNIT EXTRA
//
// Arguments: LEFT TOP WIDTH HEIGHT of the window (default 0 0 640 480).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Every line is flushed at once: the test waits on each.
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

unsigned long long extra_info() { return static_cast<unsigned long long>(GetMessageExtraInfo()); }

void say_button(const char* name, LPARAM lparam, HWND window) {
  POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  ClientToScreen(window, &at);
  say("%s %ld %ld %llu", name, at.x, at.y, extra_info());
}

void say_key(const char* name, WPARAM wparam, LPARAM lparam) {
  const unsigned scan = static_cast<unsigned>(lparam >> 16) & 0xFFU;
  const unsigned extended = static_cast<unsigned>(lparam >> 24) & 1U;
  say("%s %u %u %u %llu", name, static_cast<unsigned>(wparam), scan, extended, extra_info());
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEMOVE: say_button("move", lparam, window); return 0;
    case WM_LBUTTONDOWN: say_button("ldown", lparam, window); return 0;
    case WM_LBUTTONUP: say_button("lup", lparam, window); return 0;
    case WM_RBUTTONDOWN: say_button("rdown", lparam, window); return 0;
    case WM_RBUTTONUP: say_button("rup", lparam, window); return 0;
    case WM_MOUSEWHEEL:
      say("wheel %d %llu", static_cast<int>(GET_WHEEL_DELTA_WPARAM(wparam)), extra_info());
      return 0;
    case WM_KEYDOWN: say_key("keydown", wparam, lparam); return 0;
    case WM_KEYUP: say_key("keyup", wparam, lparam); return 0;
    // Alt combinations come as system keys; kept from the default handling,
    // which would turn Alt+F4 into a close.
    case WM_SYSKEYDOWN: say_key("syskeydown", wparam, lparam); return 0;
    case WM_SYSKEYUP: say_key("syskeyup", wparam, lparam); return 0;
    case WM_CHAR: say("char %u %llu", static_cast<unsigned>(wparam), extra_info()); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

BOOL CALLBACK say_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    say("monitor %ld %ld %ld %ld %d", r.left, r.top, r.right - r.left, r.bottom - r.top,
        (info.dwFlags & MONITORINFOF_PRIMARY) != 0 ? 1 : 0);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  int place[4] = {0, 0, 640, 480};
  for (int i = 0; i < 4 && i + 1 < argc; ++i) place[i] = std::atoi(argv[i + 1]);
  EnumDisplayMonitors(nullptr, nullptr, say_monitor, 0);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = L"CorvelInputRecorder";
  if (RegisterClassW(&window_class) == 0) {
    say("error RegisterClassW %lu", GetLastError());
    return 1;
  }
  const HWND window = CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"Corvel input recorder",
                                      WS_POPUP | WS_VISIBLE, place[0], place[1], place[2], place[3], nullptr,
                                      nullptr, instance, nullptr);
  if (window == nullptr) {
    say("error CreateWindowExW %lu", GetLastError());
    return 1;
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetFocus(window);
  RECT rect{};
  GetWindowRect(window, &rect);
  say("window %ld %ld %ld %ld", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  say("ready");

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// Monitors from EnumDisplayMonitors and the pointer from GetCursorPos.
#include <windows.h>

#include "platform/displays.h"
#include "platform/windows/monitor_enum.h"

namespace corvel {

BOOL CALLBACK push_monitor_info(HMONITOR monitor, HDC, LPRECT, LPARAM list_value) {
  auto* list = reinterpret_cast<std::vector<MonitorInfo>*>(list_value);
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  if (GetMonitorInfoW(monitor, &info) == FALSE) return TRUE;
  const RECT& r = info.rcMonitor;
  list->push_back(
      {r.left, r.top, r.right - r.left, r.bottom - r.top, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

namespace {

class WindowsDisplayService final : public DisplayService {
 public:
  std::vector<MonitorInfo> monitors() override {
    std::vector<MonitorInfo> list;
    EnumDisplayMonitors(nullptr, nullptr, push_monitor_info, reinterpret_cast<LPARAM>(&list));
    return list;
  }

  Result<PointerPosition> cursor_position() override {
    POINT p{};
    if (GetCursorPos(&p) == FALSE) return fail("GetCursorPos failed");
    return PointerPosition{p.x, p.y};
  }
};

}  // namespace

Result<std::unique_ptr<DisplayService>> DisplayService::create() {
  return std::make_unique<WindowsDisplayService>();
}

}  // namespace corvel

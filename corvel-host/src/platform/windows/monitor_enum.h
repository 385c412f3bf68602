// The EnumDisplayMonitors callback that builds the list of monitors.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/monitor.h"

namespace corvel {

// `list_value` is a std::vector<MonitorInfo>*; appends at most one entry
// (none when GetMonitorInfoW fails) and always returns TRUE.
BOOL CALLBACK push_monitor_info(HMONITOR monitor, HDC, LPRECT, LPARAM list_value);

}  // namespace corvel

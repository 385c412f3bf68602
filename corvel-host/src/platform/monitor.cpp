#include "platform/monitor.h"

#include <algorithm>
#include <tuple>

namespace corvel {

void sort_monitor_infos(std::vector<MonitorInfo>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const MonitorInfo& a, const MonitorInfo& b) {
    return std::tuple(!a.primary, a.left, a.top) < std::tuple(!b.primary, b.left, b.top);
  });
}

std::vector<MonitorRect> build_display_list(std::vector<MonitorInfo> monitors) {
  if (monitors.size() >= 2) sort_monitor_infos(monitors);
  std::vector<MonitorRect> displays;
  displays.reserve(monitors.size());
  for (const MonitorInfo& m : monitors) displays.push_back({m.left, m.top, m.width, m.height});
  if (displays.empty()) displays.push_back(DEFAULT_MONITOR);
  return displays;
}

}  // namespace corvel

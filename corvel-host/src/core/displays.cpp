#include "core/displays.h"

#include <algorithm>

namespace corvel {

std::string monitors_detected_line(std::uint32_t display_count) {
  return "monitors: " + std::to_string(display_count) + " detected";
}

MonitorRect selected_entry(const std::vector<MonitorRect>& displays, std::size_t selected) {
  if (displays.empty()) return DEFAULT_MONITOR;
  return displays[std::min(selected, displays.size() - 1)];
}

}  // namespace corvel

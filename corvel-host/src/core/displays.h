// The engine's display list: built once at start, primary display first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/monitor.h"

namespace corvel {

// Stable: the primary display first, then by left edge, then by top edge.
void sort_monitor_infos(std::vector<MonitorInfo>& monitors);

// Sorts (two or more entries), drops the primary flag, and falls back to
// DEFAULT_MONITOR when `monitors` is empty; never returns an empty list.
std::vector<MonitorRect> build_display_list(std::vector<MonitorInfo> monitors);

// Asks the desktop for its monitors and builds the list from them; without a
// desktop the list is DEFAULT_MONITOR alone.
std::vector<MonitorRect> load_display_list();

// "monitors: N detected"
std::string monitors_detected_line(std::uint32_t display_count);

// The entry the tracker and the injector use for index `selected`: an index
// beyond the list names its last entry; an empty list gives DEFAULT_MONITOR.
MonitorRect selected_entry(const std::vector<MonitorRect>& displays, std::size_t selected);

}  // namespace corvel

// The engine's display list: built once at start, primary display first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/monitor.h"

namespace corvel {

// "monitors: N detected"
std::string monitors_detected_line(std::uint32_t display_count);

// The entry the tracker and the injector use for index `selected`: an index
// beyond the list names its last entry; an empty list gives DEFAULT_MONITOR.
MonitorRect selected_entry(const std::vector<MonitorRect>& displays, std::size_t selected);

}  // namespace corvel

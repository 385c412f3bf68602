// The host's monitors in virtual-screen coordinates, and the one ordered list
// of them that capture, pointer mapping and the reports all index.
#pragma once

#include <cstdint>
#include <vector>

namespace corvel {

struct MonitorInfo {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct MonitorRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t right() const { return left + width; }  // exclusive
  std::int32_t bottom() const { return top + height; }  // exclusive
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

inline constexpr MonitorRect DEFAULT_MONITOR{0, 0, 1920, 1080};

// Stable: the primary display first, then by left edge, then by top edge.
void sort_monitor_infos(std::vector<MonitorInfo>& monitors);

// Sorts (two or more entries), drops the primary flag, and falls back to
// DEFAULT_MONITOR when `monitors` is empty; never returns an empty list.
std::vector<MonitorRect> build_display_list(std::vector<MonitorInfo> monitors);

}  // namespace corvel

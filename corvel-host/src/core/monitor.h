// Display rectangles in virtual-screen coordinates.
#pragma once

#include <cstdint>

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
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

inline constexpr MonitorRect DEFAULT_MONITOR{0, 0, 1920, 1080};

}  // namespace corvel

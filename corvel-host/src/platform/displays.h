// The host's monitors and the pointer position, in virtual-screen coordinates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/monitor.h"
#include "platform/error.h"

namespace corvel {

struct PointerPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

class DisplayService {
 public:
  // Connects to the desktop; a failure is permanent (no desktop to ask).
  static Result<std::unique_ptr<DisplayService>> create();
  virtual ~DisplayService() = default;

  // Every monitor in the system's enumeration order with its primary flag;
  // monitors that cannot be queried are left out; may be empty.
  virtual std::vector<MonitorInfo> monitors() = 0;

  // Where the pointer is now; a failure is temporary (ask again later).
  virtual Result<PointerPosition> cursor_position() = 0;
};

// The display list: the desktop's monitors as `build_display_list` orders
// them; without a desktop DEFAULT_MONITOR alone. Made once at start-up, it is
// what every display number names, for capture as for the pointer.
std::vector<MonitorRect> load_display_list();

}  // namespace corvel

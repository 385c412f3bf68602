#include "core/desktop_input_setup.h"

#include <atomic>
#include <memory>

#include "core/cursor_tracker.h"
#include "core/displays.h"
#include "core/input_injector.h"
#include "core/output.h"
#include "core/thread_stop.h"

namespace corvel {

void install_display_list(SharedState& state, std::vector<MonitorRect> displays) {
  if (displays.empty()) displays.push_back(DEFAULT_MONITOR);
  state.display_count = static_cast<std::uint32_t>(displays.size());
  state.displays = std::make_shared<const std::vector<MonitorRect>>(std::move(displays));
  state.selected_display = std::make_shared<std::atomic<std::size_t>>(0);
  print_line(monitors_detected_line(state.display_count));
}

Result<void> start_cursor_tracker(const SharedState& state) {
  CursorTrackerShared shared{state.selected_display, state.displays, state.cursor_norm,
                             state.cursor_pixel_pos, state.cursor_demand};
  return spawn_thread("cursor-tracker", [shared] { cursor_tracker_thread(shared); });
}

Result<void> start_input_injector(const SharedState& state) {
  InputInjectorShared shared{state.input_rx, state.displays, state.selected_display};
  return spawn_thread("input-injector", [shared] { input_injector_thread(shared); });
}

}  // namespace corvel

// What the main routine calls to set up the display list and to start the
// cursor tracker and the input injector over the shared state.
#pragma once

#include <vector>

#include "platform/monitor.h"
#include "core/shared_state.h"
#include "platform/error.h"

namespace corvel {

// Stores `displays` (DEFAULT_MONITOR alone when empty), a fresh
// `selected_display` of 0 and `display_count`, then prints "monitors: N detected".
void install_display_list(SharedState& state, std::vector<MonitorRect> displays);

// The unnamed tracker thread over `selected_display`, `displays`,
// `cursor_norm` and `cursor_pixel_pos`.
Result<void> start_cursor_tracker(const SharedState& state);

// The unnamed injector thread over `input_rx`, `displays` and `selected_display`.
Result<void> start_input_injector(const SharedState& state);

}  // namespace corvel

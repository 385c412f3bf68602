// The X screen's monitors as RandR 1.5 lists them.
#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "platform/monitor.h"

namespace corvel {

// Monitors in the server's order; those without area are left out. Without
// RandR 1.5 the whole screen is the one, primary, monitor.
std::vector<MonitorInfo> randr_monitors(xcb_connection_t* connection, const xcb_screen_t* screen);

}  // namespace corvel

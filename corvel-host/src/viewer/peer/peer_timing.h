// The fixed durations of a viewer connection, in one table so tests can shorten them.
#pragma once

#include <chrono>
#include <cstdint>

#include "viewer/peer/viewer_auth.h"

namespace corvel {

inline constexpr std::chrono::milliseconds AUTH_WATCHDOG_DELAY{30'000};
inline constexpr std::chrono::milliseconds CURSOR_REPORT_INTERVAL{8};

struct PeerTiming {
  std::chrono::milliseconds auth_watchdog_delay = AUTH_WATCHDOG_DELAY;
  std::uint32_t auth_wait_polls = AUTH_WAIT_POLLS;
  std::chrono::milliseconds auth_wait_poll_interval = AUTH_WAIT_POLL_INTERVAL;
  std::chrono::milliseconds cursor_report_interval = CURSOR_REPORT_INTERVAL;
};

}  // namespace corvel

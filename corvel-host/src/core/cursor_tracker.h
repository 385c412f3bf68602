// Samples the pointer every 8 ms and publishes it relative to the selected display.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/cursor_demand.h"
#include "core/shared_state.h"
#include "handover/locked.h"
#include "platform/displays.h"
#include "platform/monitor.h"

namespace corvel {

inline constexpr std::chrono::milliseconds CURSOR_TRACK_PERIOD{8};

struct CursorTrackerShared {
  std::shared_ptr<std::atomic<std::size_t>> selected_display;
  std::shared_ptr<const std::vector<MonitorRect>> displays;
  std::shared_ptr<Locked<CursorNorm>> cursor_norm;
  std::shared_ptr<std::atomic<std::uint64_t>> cursor_pixel_pos;
  std::shared_ptr<CursorDemand> demand;
};

// Where the pointer is; a failed read counts as (0, 0).
using CursorSource = std::function<Result<PointerPosition>()>;
// Waits the given time; false ends the loop (production always waits and goes on).
using TrackerSleeper = std::function<bool(std::chrono::milliseconds)>;

// One sample: both outputs written from one pointer read.
void cursor_tracker_pass(const CursorTrackerShared& shared, const CursorSource& cursor);

// Passes separated by CURSOR_TRACK_PERIOD until `sleep` returns false; while
// nothing reads the outputs the tracker rests between two passes.
void run_cursor_tracker(const CursorTrackerShared& shared, const CursorSource& cursor,
                        const TrackerSleeper& sleep);

// The thread body: its own desktop connection, for ever.
void cursor_tracker_thread(CursorTrackerShared shared);

}  // namespace corvel

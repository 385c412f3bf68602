#include "core/cursor_tracker.h"

#include <algorithm>
#include <thread>

#include "core/displays.h"

namespace corvel {

void cursor_tracker_pass(const CursorTrackerShared& shared, const CursorSource& cursor) {
  const Result<PointerPosition> read = cursor();
  const PointerPosition pos = read ? *read : PointerPosition{};

  const MonitorRect rect =
      selected_entry(*shared.displays, shared.selected_display->load(std::memory_order_relaxed));
  const std::int64_t width = std::max<std::int64_t>(rect.width, 1);
  const std::int64_t height = std::max<std::int64_t>(rect.height, 1);
  const std::int64_t xr = std::clamp<std::int64_t>(std::int64_t{pos.x} - rect.left, 0, width - 1);
  const std::int64_t yr = std::clamp<std::int64_t>(std::int64_t{pos.y} - rect.top, 0, height - 1);

  const CursorNorm norm{static_cast<float>(xr) / static_cast<float>(width),
                        static_cast<float>(yr) / static_cast<float>(height)};
  shared.cursor_norm->store(norm);
  shared.cursor_pixel_pos->store((static_cast<std::uint64_t>(xr) << 32U) | static_cast<std::uint64_t>(yr));
}

void run_cursor_tracker(const CursorTrackerShared& shared, const CursorSource& cursor,
                        const TrackerSleeper& sleep) {
  for (;;) {
    cursor_tracker_pass(shared, cursor);
    shared.demand->sampled();
    if (!sleep(CURSOR_TRACK_PERIOD)) return;
    shared.demand->rest_while_unused();
  }
}

void cursor_tracker_thread(CursorTrackerShared shared) {
  std::shared_ptr<DisplayService> service;
  if (auto created = DisplayService::create()) service = std::move(*created);
  const CursorSource cursor = [&]() -> Result<PointerPosition> {
    if (!service) return fail("no desktop");
    return service->cursor_position();
  };
  run_cursor_tracker(shared, cursor, [](std::chrono::milliseconds period) {
    std::this_thread::sleep_for(period);
    return true;
  });
}

}  // namespace corvel

// The capture thread: follows the selected display and publishes its images.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/captured_frame_slot.h"

namespace corvel {

inline constexpr std::uint32_t SOFTWARE_STREAM_DIVISOR = 2;

// Runs until the process ends.
void capture_thread(std::shared_ptr<std::atomic<std::size_t>> selected_display,
                    std::shared_ptr<std::atomic<bool>> keyframe_request,
                    std::shared_ptr<CapturedFrameSlot> slot, std::uint32_t divisor);

}  // namespace corvel

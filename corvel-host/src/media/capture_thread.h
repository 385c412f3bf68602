// The capture thread: follows the selected display and publishes its images.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handover/captured_frame_slot.h"
#include "platform/capture.h"

namespace corvel {

inline constexpr std::uint32_t SOFTWARE_STREAM_DIVISOR = 2;

// Runs until the process ends; call it on a thread of its own.
// `selected_display` indexes the system's capture outputs in their own order.
void capture_thread(std::shared_ptr<std::atomic<std::size_t>> selected_display,
                    std::shared_ptr<std::atomic<bool>> keyframe_request,
                    std::shared_ptr<CapturedFrameSlot> slot, std::uint32_t divisor);

// What the capture loop reaches outside itself; tests pass scripted ones.
struct CaptureEnvironment {
  std::function<OpenedCapturer(std::size_t index)> open_monitor_capturer;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // The capturer's own wait for a change of its display, `max` at the longest.
  std::function<ChangeWait(Capturer&, std::chrono::milliseconds max)> wait_for_change;
  std::function<void(std::string_view)> print_out;
  std::function<void(std::string_view)> print_err;
};

// Displays as `list_outputs` lists them at each open, the real clock and output streams.
CaptureEnvironment system_capture_environment(ListCaptureOutputs list_outputs = CaptureOutputs::list);

// The body of `capture_thread`; ends only by a thread stop.
void run_capture_loop(std::atomic<std::size_t>& selected_display, std::atomic<bool>& keyframe_request,
                      CapturedFrameSlot& slot, std::uint32_t divisor, const CaptureEnvironment& env);

// The capture thread's lines.
std::string capture_start_line(std::size_t index, std::int64_t capture_width, std::int64_t capture_height,
                               std::size_t stream_width, std::size_t stream_height);
std::string display_unavailable_line(std::size_t requested, std::size_t current);
std::string capture_switched_line(std::size_t index, std::int64_t capture_width, std::int64_t capture_height,
                                  std::size_t stream_width, std::size_t stream_height);
std::string capture_recreate_line(std::string_view error_text, std::uint32_t streak);

}  // namespace corvel

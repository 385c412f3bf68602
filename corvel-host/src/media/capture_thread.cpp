#include "media/capture_thread.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "codec/scale.h"
#include "core/output.h"
#include "core/thread_stop.h"

namespace corvel {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto FRAME_REPEAT_INTERVAL = 500ms;
// Closest repeats while a key frame request waits for the encoder.
constexpr auto KEYFRAME_REPEAT_SPACING = 20ms;
// The longest wait for a change after no new image.
constexpr auto CAPTURE_IDLE_SLEEP = 4ms;
constexpr auto CAPTURE_ERROR_SLEEP = 60ms;
constexpr std::uint32_t CAPTURE_RECREATE_STREAK = 3;
constexpr auto CAPTURE_RECREATE_DELAY = 200ms;
constexpr auto SWITCH_RETRY_HOLDOFF = 500ms;

struct FailedSwitch {
  std::size_t index = 0;
  Clock::time_point at;
};

class CaptureLoop {
 public:
  CaptureLoop(std::atomic<std::size_t>& selected_display, std::atomic<bool>& keyframe_request,
              CapturedFrameSlot& slot, std::uint32_t divisor, const CaptureEnvironment& env)
      : selected_(selected_display), keyframe_(keyframe_request), slot_(slot), divisor_(divisor), env_(env) {}

  [[noreturn]] void run() {
    start();
    for (;;) pass();
  }

 private:
  void start() {
    current_ = selected_.load();
    OpenedCapturer opened = open_or_primary();
    if (!opened) stop_thread("failed to start capturer on primary");
    capturer_ = std::move(*opened);
    size_buffer();
    env_.print_out(
        capture_start_line(current_, capturer_->width(), capturer_->height(), stream_width_, stream_height_));
    last_publish_ = env_.now();
    published_ = false;
    error_streak_ = 0;
    failed_switch_.reset();
  }

  void pass() {
    switch_display();
    // Only a re-creation that failed everywhere leaves no capturer; its failure counts as the error.
    FrameOutcome outcome = capturer_ ? capturer_->next_frame() : FrameOutcome{recreate_error_};
    if (const auto* image = std::get_if<CaptureImage>(&outcome)) {
      on_image(*image);
    } else if (std::holds_alternative<NoNewImage>(outcome)) {
      on_no_new_image();
    } else {
      on_error(std::get<CaptureError>(outcome));
    }
  }

  void switch_display() {
    std::size_t requested = selected_.load();
    if (requested == current_) return;
    Clock::time_point now = env_.now();
    if (failed_switch_ && failed_switch_->index == requested &&
        now - failed_switch_->at < SWITCH_RETRY_HOLDOFF) {
      return;
    }
    OpenedCapturer next = env_.open_monitor_capturer(requested);
    if (!next) {
      env_.print_err(display_unavailable_line(requested, current_));
      failed_switch_ = FailedSwitch{requested, now};
      selected_.store(current_);
      return;
    }
    capturer_ = std::move(*next);
    size_buffer();
    current_ = requested;
    failed_switch_.reset();
    keyframe_.store(true);
    env_.print_out(capture_switched_line(current_, capturer_->width(), capturer_->height(), stream_width_,
                                         stream_height_));
    published_ = false;
  }

  void on_image(const CaptureImage& image) {
    scale_image(image.data, image.length, static_cast<std::size_t>(capturer_->height()), divisor_,
                frame_.data(), stream_width_, stream_height_);
    publish();
    error_streak_ = 0;
    published_ = true;
  }

  void on_no_new_image() {
    // A key frame asked for on a still screen comes with the next image:
    // repeat at once instead of up to half a second later.
    const auto since = env_.now() - last_publish_;
    const bool key_wanted = keyframe_.load() && since >= KEYFRAME_REPEAT_SPACING;
    if (published_ && (since >= FRAME_REPEAT_INTERVAL || key_wanted)) {
      // The slot still holds these bytes unless the buffer was replaced since.
      if (slot_holds_frame_) {
        slot_.repeat();
        last_publish_ = env_.now();
      } else {
        publish();
      }
    }
    // A change ends the wait at once, so the next pass copies it without delay.
    env_.wait_for_change(*capturer_, CAPTURE_IDLE_SLEEP);
  }

  void on_error(const CaptureError& error) {
    ++error_streak_;
    if (error_streak_ < CAPTURE_RECREATE_STREAK) {
      env_.sleep(CAPTURE_ERROR_SLEEP);
      return;
    }
    env_.print_err(capture_recreate_line(capture_error_message(error), error_streak_));
    env_.sleep(CAPTURE_RECREATE_DELAY);
    // The failing capture goes first: a display cannot be duplicated twice at once.
    capturer_.reset();
    OpenedCapturer opened = open_or_primary();
    if (!opened) {
      recreate_error_ = opened.error();
      return;  // the streak goes on; the next error tries again
    }
    capturer_ = std::move(*opened);
    size_buffer();
    keyframe_.store(true);
    error_streak_ = 0;
  }

  // The current display, else display 0 (which then becomes the current one).
  OpenedCapturer open_or_primary() {
    OpenedCapturer capturer = env_.open_monitor_capturer(current_);
    if (capturer) return capturer;
    current_ = 0;
    selected_.store(0);
    return env_.open_monitor_capturer(0);
  }

  // Streaming size of the current capturer; a new zero-filled buffer only when it changed.
  void size_buffer() {
    std::size_t width = static_cast<std::size_t>(capturer_->width()) / divisor_;
    std::size_t height = static_cast<std::size_t>(capturer_->height()) / divisor_;
    if (!frame_.empty() && width == stream_width_ && height == stream_height_) return;
    stream_width_ = width;
    stream_height_ = height;
    frame_.assign(width * height * 4, 0);
    slot_holds_frame_ = false;
  }

  void publish() {
    slot_.publish(stream_width_, stream_height_, frame_);
    slot_holds_frame_ = true;
    last_publish_ = env_.now();
  }

  std::atomic<std::size_t>& selected_;
  std::atomic<bool>& keyframe_;
  CapturedFrameSlot& slot_;
  const std::uint32_t divisor_;
  const CaptureEnvironment& env_;

  std::size_t current_ = 0;
  std::unique_ptr<Capturer> capturer_;
  std::size_t stream_width_ = 0;
  std::size_t stream_height_ = 0;
  std::vector<std::uint8_t> frame_;
  bool slot_holds_frame_ = false;  // the slot's bytes are the frame buffer's
  std::optional<FailedSwitch> failed_switch_;
  CaptureError recreate_error_;  // why the last re-creation failed
  std::uint32_t error_streak_ = 0;
  Clock::time_point last_publish_;
  bool published_ = false;
};

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string capture_start_line(std::size_t index, std::int64_t capture_width, std::int64_t capture_height,
                               std::size_t stream_width, std::size_t stream_height) {
  return "Capturing display " + std::to_string(index) + ": " + size_text(capture_width, capture_height) +
         " -> streaming " + std::to_string(stream_width) + "x" + std::to_string(stream_height);
}

std::string display_unavailable_line(std::size_t requested, std::size_t current) {
  return "display " + std::to_string(requested) + " unavailable; staying on " + std::to_string(current);
}

std::string capture_switched_line(std::size_t index, std::int64_t capture_width, std::int64_t capture_height,
                                  std::size_t stream_width, std::size_t stream_height) {
  return "Switched capture to display " + std::to_string(index) + ": " +
         size_text(capture_width, capture_height) + " -> " + std::to_string(stream_width) + "x" +
         std::to_string(stream_height);
}

std::string capture_recreate_line(std::string_view error_text, std::uint32_t streak) {
  return "capture error: " + std::string(error_text) + "; recreating capturer (streak " +
         std::to_string(streak) + ")\u2026";
}

CaptureEnvironment system_capture_environment(ListCaptureOutputs list_outputs) {
  return CaptureEnvironment{
      // A listing of each open's own, so a display opens at the size it has then.
      .open_monitor_capturer =
          [list = std::move(list_outputs)](std::size_t index) { return open_capture_output(list, index); },
      .now = [] { return Clock::now(); },
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      .wait_for_change = [](Capturer& capturer,
                            std::chrono::milliseconds max) { return capturer.wait_for_change(max); },
      .print_out = [](std::string_view line) { print_line(line); },
      .print_err = [](std::string_view line) { print_error_line(line); },
  };
}

void run_capture_loop(std::atomic<std::size_t>& selected_display, std::atomic<bool>& keyframe_request,
                      CapturedFrameSlot& slot, std::uint32_t divisor, const CaptureEnvironment& env) {
  CaptureLoop(selected_display, keyframe_request, slot, divisor, env).run();
}

void capture_thread(std::shared_ptr<std::atomic<std::size_t>> selected_display,
                    std::shared_ptr<std::atomic<bool>> keyframe_request,
                    std::shared_ptr<CapturedFrameSlot> slot, std::uint32_t divisor) {
  CaptureEnvironment env = system_capture_environment();
  run_capture_loop(*selected_display, *keyframe_request, *slot, divisor, env);
}

}  // namespace corvel

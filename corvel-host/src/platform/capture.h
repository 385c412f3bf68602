// Desktop capture: the newest image of one display as BGRA bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/monitor.h"

namespace corvel {

enum class CaptureErrorKind {
  ConnectionReset,
  TimedOut,
  InvalidData,
  PermissionDenied,
  ConnectionRefused,
  Interrupted,
  ConnectionAborted,
  NotFound,
  Other,
};

struct CaptureError {
  CaptureError() = default;
  CaptureError(CaptureErrorKind k, std::string cause = {}) : kind(k), detail(std::move(cause)) {}
  CaptureErrorKind kind = CaptureErrorKind::Other;
  std::string detail;  // the cause in words, when the back-end knows it
  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// The text a capture error prints as.
std::string_view capture_error_text(CaptureErrorKind kind);

// The newest image: BGRA with alpha 255, `length` / height bytes per row.
struct CaptureImage {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

struct NoNewImage {};

using FrameOutcome = std::variant<CaptureImage, NoNewImage, CaptureError>;

// An open capture of one display; used by one thread only.
class Capturer {
 public:
  Capturer() = default;
  Capturer(const Capturer&) = delete;
  Capturer& operator=(const Capturer&) = delete;
  virtual ~Capturer() = default;

  // The display that covers `display` (an entry of the display list), or
  // nullptr when listing the displays fails, none covers it or it cannot be
  // opened (all permanent for this attempt; a later call may succeed).
  static std::unique_ptr<Capturer> open_display(const MonitorRect& display);

  virtual std::int64_t width() const = 0;   // the display's width in pixels
  virtual std::int64_t height() const = 0;  // the display's height in pixels

  // An image valid until the next call (the first call after opening always
  // tries to give one), no new image when the display did not change
  // (temporary: ask again), or a capture error (the capturer may be broken:
  // re-create it after repeated errors).
  virtual FrameOutcome next_frame() = 0;
};

// The primary display: the display list's first entry, as large as capture
// shows it; or a capture error (kind NotFound when there is no monitor or no
// capture output shows that entry); permanent for this call.
std::expected<MonitorRect, CaptureError> primary_display();

}  // namespace corvel

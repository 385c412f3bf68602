// Desktop capture: the newest image of one display as BGRA bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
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

// The cause in words when the error carries one, else its kind's text.
std::string capture_error_message(const CaptureError& error);

// The newest image: BGRA with alpha 255, `length` / height bytes per row.
struct CaptureImage {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

struct NoNewImage {};

using FrameOutcome = std::variant<CaptureImage, NoNewImage, CaptureError>;

// How a wait for a change of the display ended.
enum class ChangeWait {
  Changed,  // next_frame has a new image to give
  Unchanged,  // the bound passed, or the capture broke (next_frame then says so)
};

// An open capture of one display; used by one thread only.
class Capturer {
 public:
  Capturer() = default;
  Capturer(const Capturer&) = delete;
  Capturer& operator=(const Capturer&) = delete;
  virtual ~Capturer() = default;

  virtual std::int64_t width() const = 0;  // the display's width in pixels
  virtual std::int64_t height() const = 0;  // the display's height in pixels

  // An image valid until the next call (the first call after opening always
  // tries to give one), no new image when the display did not change
  // (temporary: ask again), or a capture error (the capturer may be broken:
  // re-create it after repeated errors).
  virtual FrameOutcome next_frame() = 0;

  // Returns as soon as the display changes, or after `max` at the latest.
  // The default sees no changes: it sleeps `max` and reports none.
  virtual ChangeWait wait_for_change(std::chrono::milliseconds max);
};

using OpenedCapturer = std::expected<std::unique_ptr<Capturer>, CaptureError>;

// The system's capture outputs as listed at one moment, in the system's own
// order: capture's display indices count in it. Sizes are those of that moment.
class CaptureOutputs {
 public:
  CaptureOutputs() = default;
  CaptureOutputs(const CaptureOutputs&) = delete;
  CaptureOutputs& operator=(const CaptureOutputs&) = delete;
  virtual ~CaptureOutputs() = default;

  // The outputs now, or the capture error of listing them (a later listing may succeed).
  static std::expected<std::unique_ptr<CaptureOutputs>, CaptureError> list();

  virtual std::size_t count() const = 0;
  // The desktop rectangle of output `index` (below count()).
  virtual MonitorRect rect(std::size_t index) const = 0;
  // Opens output `index` (below count()), at most once per listing; a capture
  // error with its cause when it cannot be opened (permanent for this listing).
  virtual OpenedCapturer open(std::size_t index) = 0;
};

// How capture lists the outputs: CaptureOutputs::list, or a test's fake.
using ListCaptureOutputs = std::function<std::expected<std::unique_ptr<CaptureOutputs>, CaptureError>()>;

// Output `index` of a listing made now, so it opens at the size it has now;
// or why it cannot be opened (kind NotFound when the listing has no such output).
OpenedCapturer open_capture_output(const ListCaptureOutputs& list, std::size_t index);

// The primary display: output 0 of a listing made now, the display capture
// starts on; or a capture error (kind NotFound when there is no output);
// permanent for this call.
std::expected<MonitorRect, CaptureError> primary_display();

}  // namespace corvel

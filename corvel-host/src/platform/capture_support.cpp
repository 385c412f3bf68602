#include "platform/capture_support.h"

#include <string>
#include <thread>

namespace corvel {

ChangeWait Capturer::wait_for_change(std::chrono::milliseconds max) {
  std::this_thread::sleep_for(max);
  return ChangeWait::Unchanged;
}

std::string_view capture_error_text(CaptureErrorKind kind) {
  switch (kind) {
    case CaptureErrorKind::ConnectionReset: return "connection reset";
    case CaptureErrorKind::TimedOut: return "timed out";
    case CaptureErrorKind::InvalidData: return "invalid data";
    case CaptureErrorKind::PermissionDenied: return "permission denied";
    case CaptureErrorKind::ConnectionRefused: return "connection refused";
    case CaptureErrorKind::Interrupted: return "operation interrupted";
    case CaptureErrorKind::ConnectionAborted: return "connection aborted";
    case CaptureErrorKind::NotFound: return "entity not found";
    case CaptureErrorKind::Other: break;
  }
  return "other error";
}

std::string capture_error_message(const CaptureError& error) {
  if (!error.detail.empty()) return error.detail;
  return std::string(capture_error_text(error.kind));
}

OpenedCapturer open_capture_output(const ListCaptureOutputs& list, std::size_t index) {
  auto outputs = list();
  if (!outputs) return std::unexpected(outputs.error());
  if (index >= (*outputs)->count()) {
    return std::unexpected(CaptureError{CaptureErrorKind::NotFound, "no display " + std::to_string(index)});
  }
  return (*outputs)->open(index);
}

std::expected<MonitorRect, CaptureError> primary_display() {
  auto outputs = CaptureOutputs::list();
  if (!outputs) return std::unexpected(outputs.error());
  if ((*outputs)->count() == 0) return std::unexpected(CaptureError{CaptureErrorKind::NotFound});
  return (*outputs)->rect(0);
}

CaptureErrorKind capture_error_kind(std::uint32_t code) {
  switch (code) {
    case CODE_ACCESS_LOST: return CaptureErrorKind::ConnectionReset;
    case CODE_WAIT_TIMEOUT: return CaptureErrorKind::TimedOut;
    case CODE_INVALID_CALL: return CaptureErrorKind::InvalidData;
    case CODE_ACCESS_DENIED: return CaptureErrorKind::PermissionDenied;
    case CODE_UNSUPPORTED: return CaptureErrorKind::ConnectionRefused;
    case CODE_NOT_CURRENTLY_AVAILABLE: return CaptureErrorKind::Interrupted;
    case CODE_SESSION_DISCONNECTED: return CaptureErrorKind::ConnectionAborted;
    default: return CaptureErrorKind::Other;
  }
}

}  // namespace corvel

#include "platform/capture_support.h"

#include <algorithm>
#include <utility>

namespace corvel {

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

std::optional<std::size_t> output_showing(const std::vector<MonitorRect>& outputs, const MonitorRect& display) {
  auto found = std::find(outputs.begin(), outputs.end(), display);
  if (found == outputs.end()) return std::nullopt;
  return static_cast<std::size_t>(found - outputs.begin());
}

std::optional<MonitorRect> first_listed_display(std::vector<MonitorInfo> monitors) {
  if (monitors.empty()) return std::nullopt;
  return build_display_list(std::move(monitors)).front();
}

std::optional<std::size_t> primary_output(const std::vector<MonitorRect>& outputs,
                                          std::vector<MonitorInfo> monitors) {
  std::optional<MonitorRect> first = first_listed_display(std::move(monitors));
  if (!first) return std::nullopt;
  return output_showing(outputs, *first);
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

#include "platform/capture_support.h"

#include <algorithm>
#include <numeric>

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

std::vector<std::size_t> capture_order(const std::vector<DisplayPlacement>& displays) {
  std::vector<std::size_t> order(displays.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const DisplayPlacement& x = displays[a];
    const DisplayPlacement& y = displays[b];
    if (x.primary != y.primary) return x.primary;
    if (x.left != y.left) return x.left < y.left;
    return x.top < y.top;
  });
  return order;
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

// Pieces of the capture back-ends that need no system: display order and
// the mapping of system result codes onto capture errors.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/capture.h"

namespace corvel {

struct DisplayPlacement {
  std::int32_t left = 0;
  std::int32_t top = 0;
  bool primary = false;
};

// Positions of `displays` in capture order: the primary first, then by left
// edge, then by top edge; ties keep their listed order.
std::vector<std::size_t> capture_order(const std::vector<DisplayPlacement>& displays);

// Result codes of the duplication calls (their documented values).
inline constexpr std::uint32_t CODE_ACCESS_LOST = 0x887A0026;
inline constexpr std::uint32_t CODE_WAIT_TIMEOUT = 0x887A0027;
inline constexpr std::uint32_t CODE_INVALID_CALL = 0x887A0001;
inline constexpr std::uint32_t CODE_ACCESS_DENIED = 0x80070005;
inline constexpr std::uint32_t CODE_UNSUPPORTED = 0x887A0004;
inline constexpr std::uint32_t CODE_NOT_CURRENTLY_AVAILABLE = 0x887A0022;
inline constexpr std::uint32_t CODE_SESSION_DISCONNECTED = 0x887A0028;

// The capture error of a failed duplication or device call.
CaptureErrorKind capture_error_kind(std::uint32_t code);

}  // namespace corvel

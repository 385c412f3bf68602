// Pieces of the capture back-ends that need no system: the mapping of system
// result codes onto capture errors.
#pragma once

#include <cstdint>

#include "platform/capture.h"

namespace corvel {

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

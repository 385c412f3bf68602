// Pieces of the capture back-ends that need no system: which output shows a
// display, and the mapping of system result codes onto capture errors.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture.h"

namespace corvel {

// The position of the first of `outputs` (the system's capture outputs, in
// its order) that shows `display`, or nothing when none does. Mirrored
// outputs share one rectangle: the first of them is taken.
std::optional<std::size_t> output_showing(const std::vector<MonitorRect>& outputs, const MonitorRect& display);

// The display list's first entry, which start-up takes as the primary display
// (a flagged primary, else the first by position); nothing when there is no
// monitor, as the default entry then stands for no real display.
std::optional<MonitorRect> first_listed_display(std::vector<MonitorInfo> monitors);

// The position of the output of `outputs` that shows the display list's first
// entry made from `monitors`, so that the primary display's size is the size
// capture gives display 0; nothing when there is no monitor or no output shows it.
std::optional<std::size_t> primary_output(const std::vector<MonitorRect>& outputs,
                                          std::vector<MonitorInfo> monitors);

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

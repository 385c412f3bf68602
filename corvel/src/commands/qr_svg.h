// The connect link as a QR code drawn in SVG.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvel::shell {

inline constexpr const char* QR_BACKGROUND = "#ffffff";
inline constexpr const char* QR_DARK = "#1e1b4b";
inline constexpr int QR_MARGIN = 2;  // light modules round the symbol

// The text's QR code (level M, smallest version) as one line of SVG.
Result<std::string> qr_svg(std::string_view text);

}  // namespace corvel::shell

// The engine's tray image: a filled indigo disc with a one-pixel soft edge.
#pragma once

#include <array>
#include <cstdint>

namespace corvel {

inline constexpr int TRAY_ICON_SIZE = 32;

// RGBA, rows top to bottom.
using TrayIconImage = std::array<std::uint8_t, TRAY_ICON_SIZE * TRAY_ICON_SIZE * 4>;

TrayIconImage draw_tray_icon();

extern const TrayIconImage TRAY_ICON;

}  // namespace corvel

// An icon from straight RGBA pixels, for the tray.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "platform/error.h"

namespace corvel {

// `rgba` holds `width` x `height` pixels, rows top to bottom. The icon's mask
// marks the fully transparent pixels, for drawing that ignores alpha; the
// caller owns the icon (DestroyIcon).
Result<HICON> icon_from_rgba(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace corvel

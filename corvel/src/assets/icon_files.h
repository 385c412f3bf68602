// The application icon at 32 x 32, as a PNG file embedded at build time.
#pragma once

#include <span>

#include "assets/embedded_assets.h"

namespace corvel::shell {

// One entry, "/32x32.png"; its data is the PNG file itself (not compressed).
std::span<const EmbeddedAsset> icon_files();

}  // namespace corvel::shell

// The application icon at 32 x 32, as a PNG file embedded at build time:
// icon_files() has one entry, "/32x32.png", whose data is the PNG file itself
// (not compressed).
#pragma once

#include "assets/embedded_assets.h"
#include "corvel_shell_icon_table.h"

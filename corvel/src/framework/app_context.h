// The application context: everything the window and its web view are built
// from, made once at start and owned by the application for its life.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "assets/embedded_assets.h"
#include "common/error.h"
#include "framework/shell_config.h"

namespace corvel::shell {

struct WindowIcon {  // 8-bit RGBA rows, top to bottom
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  ShellConfig config;
  PackageInfo package;
  std::span<const EmbeddedAsset> assets;
  WindowIcon icon;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets);

// The default window icon (32 x 32), decoded from the embedded PNG.
Result<WindowIcon> default_window_icon();

}  // namespace corvel::shell

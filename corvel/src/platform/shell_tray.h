// The shell's notification-area icon with its menu, on the event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace corvel::shell {

struct TrayItem {
  std::string id;
  std::string text;  // enabled, no keyboard accelerator
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::span<const std::uint8_t> png_image;  // empty: no image
  std::vector<TrayItem> items;
  // Where the desktop's tray reports the icon's own activation (a plain
  // click, or the middle button where a click opens the menu), this item's
  // action runs.
  std::string activate_item;
};

class ShellTray {
 public:
  virtual ~ShellTray() = default;
  // Shows the icon; `on_item` gets the id of each chosen item, on the
  // event-loop thread. A failure is permanent.
  static Result<std::unique_ptr<ShellTray>> create(const TraySpec& spec,
                                                   std::function<void(const std::string&)> on_item);
};

}  // namespace corvel::shell

// One entry of a tray's popup menu.
#pragma once

#include <string>

namespace corvel {

struct TrayMenuEntry {
  enum class Kind { Item, CheckItem, Separator };
  Kind kind = Kind::Item;
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only
};

}  // namespace corvel

// The tray on Linux desktops: an Ayatana AppIndicator with a GtkMenu, on the
// thread that runs the GTK main loop. Both programs' trays are thin layers
// over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/linux/g_owned.h"
#include "common/tray_menu_entry.h"

using AppIndicator = struct _AppIndicator;
using GtkWidget = struct _GtkWidget;

namespace corvel {

class IndicatorTray {
 public:
  IndicatorTray() = default;
  ~IndicatorTray();
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  // Builds the menu from all items at once; `on_activate` gets the chosen
  // item's index, on the loop's thread. A failure is permanent.
  Result<void> set_menu(const std::vector<TrayMenuEntry>& items,
                        std::function<void(std::size_t)> on_activate);
  // Writes the PNG image the indicator shows; error: it could not be written.
  Result<void> set_icon_png(std::span<const std::uint8_t> png);
  // Shows the indicator named `id` with the menu (and the icon, when set);
  // `secondary_item` is the item the middle button runs. A failure is permanent.
  Result<void> show(const std::string& id, const std::string& tooltip,
                    std::optional<std::size_t> secondary_item);

  bool has_menu() const { return menu_ != nullptr; }
  bool has_icon() const { return !icon_path_.empty(); }

  void set_item_text(std::size_t index, std::string_view text);
  // Sets a check item's state without reporting it as chosen.
  void set_item_checked(std::size_t index, bool checked);

 private:
  struct Item {
    GtkWidget* widget;  // owned by the menu
    IndicatorTray* tray;
    std::size_t index;
    unsigned long handler;
  };

  static void on_activate(GtkWidget* widget, void* data);
  Item* find(std::size_t index);

  // Destroyed explicitly: the menu's items go with it.
  struct MenuRelease {
    void operator()(GtkWidget* menu) const noexcept;
  };

  std::unique_ptr<GtkWidget, MenuRelease> menu_;
  GObjectOwned<AppIndicator> indicator_;
  std::vector<Item> items_;
  std::function<void(std::size_t)> on_activate_;
  std::filesystem::path icon_dir_;
  std::string icon_path_;
};

}  // namespace corvel

#include "common/linux/indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

namespace corvel {

void IndicatorTray::MenuRelease::operator()(GtkWidget* menu) const noexcept {
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

IndicatorTray::~IndicatorTray() {
  indicator_.reset();
  menu_.reset();
  if (!icon_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(icon_dir_, ignored);
  }
}

Result<void> IndicatorTray::set_menu(const std::vector<TrayMenuEntry>& items,
                                     std::function<void(std::size_t)> on_activate) {
  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) return fail("tray menu could not be created");
  g_object_ref_sink(menu);
  menu_.reset(menu);
  items_.clear();
  on_activate_ = std::move(on_activate);
  for (const TrayMenuEntry& item : items) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case TrayMenuEntry::Kind::Separator: widget = gtk_separator_menu_item_new(); break;
      case TrayMenuEntry::Kind::CheckItem:
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);
        break;
      case TrayMenuEntry::Kind::Item: widget = gtk_menu_item_new_with_label(item.text.c_str()); break;
    }
    if (widget == nullptr) return fail("tray menu item could not be created");
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    items_.push_back(Item{widget, this, items_.size(), 0});
  }
  // Connected once the list stops moving: the handlers keep a pointer to their entry.
  for (Item& item : items_) {
    item.handler = g_signal_connect(item.widget, "activate", G_CALLBACK(&IndicatorTray::on_activate), &item);
  }
  gtk_widget_show_all(menu);
  return {};
}

Result<void> IndicatorTray::set_icon_png(std::span<const std::uint8_t> png) {
  // The indicator takes an icon file: keep it in a private folder.
  if (icon_dir_.empty()) {
    GCharOwned dir{g_dir_make_tmp("corvel-tray-XXXXXX", nullptr)};
    if (dir == nullptr) return fail("no folder for the tray icon");
    icon_dir_ = dir.get();
  }
  const std::filesystem::path path = icon_dir_ / "corvel.png";
  if (g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(png.data()),
                          static_cast<gssize>(png.size()), nullptr) == FALSE) {
    return fail("tray icon could not be written");
  }
  icon_path_ = path.string();
  return {};
}

Result<void> IndicatorTray::show(const std::string& id, const std::string& tooltip,
                                 std::optional<std::size_t> secondary_item) {
  if (menu_ == nullptr) return fail("no tray menu");
  indicator_.reset(
      app_indicator_new(id.c_str(), icon_path_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (indicator_ == nullptr) return fail("tray icon could not be created");
  if (!icon_path_.empty()) app_indicator_set_icon_full(indicator_.get(), icon_path_.c_str(), tooltip.c_str());
  app_indicator_set_title(indicator_.get(), tooltip.c_str());
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_.get()));
  if (secondary_item) {
    if (Item* item = find(*secondary_item))
      app_indicator_set_secondary_activate_target(indicator_.get(), item->widget);
  }
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void IndicatorTray::set_item_text(std::size_t index, std::string_view text) {
  if (Item* item = find(index))
    gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget), std::string(text).c_str());
}

void IndicatorTray::set_item_checked(std::size_t index, bool checked) {
  Item* item = find(index);
  if (item == nullptr || !GTK_IS_CHECK_MENU_ITEM(item->widget)) return;
  // Setting the state activates the item: that is no click.
  g_signal_handler_block(item->widget, item->handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), checked ? TRUE : FALSE);
  g_signal_handler_unblock(item->widget, item->handler);
}

void IndicatorTray::on_activate(GtkWidget*, void* data) {
  auto* item = static_cast<Item*>(data);
  if (item->tray->on_activate_) item->tray->on_activate_(item->index);
}

IndicatorTray::Item* IndicatorTray::find(std::size_t index) {
  return index < items_.size() ? &items_[index] : nullptr;
}

}  // namespace corvel

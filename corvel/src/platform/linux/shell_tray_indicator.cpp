// The tray as an Ayatana AppIndicator with a GtkMenu. The indicator reports
// no left clicks (they open the menu, whose first item opens the window);
// its secondary activation, the middle button, runs the activation item.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <deque>
#include <filesystem>
#include <system_error>

#include "platform/shell_tray.h"

namespace corvel::shell {
namespace {

class IndicatorTray final : public ShellTray {
 public:
  explicit IndicatorTray(std::function<void(const std::string&)> on_item) : on_item_(std::move(on_item)) {}

  ~IndicatorTray() override {
    if (indicator_ != nullptr) g_object_unref(indicator_);
    if (menu_ != nullptr) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
    if (!icon_dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(icon_dir_, ignored);
    }
  }

  Result<void> build(const TraySpec& spec) {
    menu_ = gtk_menu_new();
    if (menu_ == nullptr) return fail("tray menu could not be created");
    g_object_ref_sink(menu_);
    GtkWidget* activate_widget = nullptr;
    for (const TrayItem& item : spec.items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      if (widget == nullptr) return fail("tray menu item could not be created");
      gtk_widget_set_sensitive(widget, TRUE);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
      items_.push_back(Item{this, item.id});
      if (item.id == spec.activate_item) activate_widget = widget;
    }
    // Connected once the list stops moving: the handlers keep a pointer to their entry.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    std::size_t index = 0;
    for (GList* at = children; at != nullptr; at = at->next, ++index) {
      g_signal_connect(at->data, "activate", G_CALLBACK(&IndicatorTray::on_activate), &items_[index]);
    }
    g_list_free(children);
    gtk_widget_show_all(menu_);

    if (auto icon = write_icon(spec.png_image); !icon) return icon;
    indicator_ = app_indicator_new(spec.id.c_str(), icon_path_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return fail("tray icon could not be created");
    if (!icon_path_.empty()) app_indicator_set_icon_full(indicator_, icon_path_.c_str(), spec.tooltip.c_str());
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    if (activate_widget != nullptr) app_indicator_set_secondary_activate_target(indicator_, activate_widget);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

 private:
  struct Item {
    IndicatorTray* tray;
    std::string id;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    item->tray->on_item_(item->id);
  }

  // The indicator takes an icon file: keep it in a private folder.
  Result<void> write_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return {};
    gchar* dir = g_dir_make_tmp("corvel-shell-tray-XXXXXX", nullptr);
    if (dir == nullptr) return fail("no folder for the tray icon");
    icon_dir_ = dir;
    g_free(dir);
    const std::filesystem::path path = icon_dir_ / "corvel.png";
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(png.data()),
                             static_cast<gssize>(png.size()), nullptr)) {
      return fail("tray icon could not be written");
    }
    icon_path_ = path.string();
    return {};
  }

  std::function<void(const std::string&)> on_item_;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::deque<Item> items_;
  std::filesystem::path icon_dir_;
  std::string icon_path_;
};

}  // namespace

Result<std::unique_ptr<ShellTray>> ShellTray::create(const TraySpec& spec,
                                                     std::function<void(const std::string&)> on_item) {
  auto tray = std::make_unique<IndicatorTray>(std::move(on_item));
  if (auto built = tray->build(spec); !built) return std::unexpected(built.error());
  return std::unique_ptr<ShellTray>(std::move(tray));
}

}  // namespace corvel::shell

// The tray on Linux desktops: an Ayatana AppIndicator with a GtkMenu; the
// GTK main loop of the calling thread is the message loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <string>

#include "platform/tray.h"
// Last: Xlib defines short macro names.
#include "platform/linux/x_errors.h"

namespace corvel {
namespace {

class AppIndicatorTray final : public TrayIcon {
 public:
  ~AppIndicatorTray() override {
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

  Result<std::vector<TrayItemId>> set_menu(const std::vector<TrayMenuEntry>& entries) override {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    std::vector<TrayItemId> ids;
    for (const TrayMenuEntry& entry : entries) {
      auto id = static_cast<TrayItemId>(items_.size() + 1);
      GtkWidget* widget = nullptr;
      switch (entry.kind) {
        case TrayMenuEntry::Kind::Separator:
          widget = gtk_separator_menu_item_new();
          break;
        case TrayMenuEntry::Kind::CheckItem:
          widget = gtk_check_menu_item_new_with_label(entry.text.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked ? TRUE : FALSE);
          break;
        case TrayMenuEntry::Kind::Item:
          widget = gtk_menu_item_new_with_label(entry.text.c_str());
          break;
      }
      if (widget == nullptr) return fail("menu item could not be created");
      gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
      Item item{widget, id, this, 0};
      items_.push_back(item);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
      ids.push_back(id);
    }
    // Connected once the list stops moving: the handlers keep a pointer to their entry.
    for (Item& item : items_) {
      item.handler = g_signal_connect(item.widget, "activate", G_CALLBACK(&AppIndicatorTray::on_activate), &item);
    }
    gtk_widget_show_all(menu_);
    return ids;
  }

  Result<void> set_image(std::span<const std::uint8_t> rgba, int width, int height) override {
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U) {
      return fail("image size does not match its bytes");
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height,
                                                 width * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return fail("image rejected");
    // The indicator takes an icon file: keep it in a private folder.
    gchar* dir = g_dir_make_tmp("corvel-tray-XXXXXX", nullptr);
    if (dir == nullptr) {
      g_object_unref(pixbuf);
      return fail("no folder for the icon");
    }
    icon_dir_ = dir;
    g_free(dir);
    icon_path_ = (icon_dir_ / "corvel.png").string();
    gboolean saved = gdk_pixbuf_save(pixbuf, icon_path_.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (saved == FALSE) return fail("icon could not be written");
    return {};
  }

  Result<void> show(std::string_view tooltip) override {
    if (menu_ == nullptr || icon_path_.empty()) return fail("no menu or icon");
    std::string title(tooltip);
    indicator_ = app_indicator_new("corvel-host", icon_path_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return fail("indicator not created");
    app_indicator_set_icon_full(indicator_, icon_path_.c_str(), title.c_str());
    app_indicator_set_title(indicator_, title.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  void set_item_text(TrayItemId id, std::string_view text) override {
    if (Item* item = find(id)) gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget), std::string(text).c_str());
  }

  void set_item_checked(TrayItemId id, bool checked) override {
    Item* item = find(id);
    if (item == nullptr || !GTK_IS_CHECK_MENU_ITEM(item->widget)) return;
    // Setting the state activates the item: that is no click.
    g_signal_handler_block(item->widget, item->handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), checked ? TRUE : FALSE);
    g_signal_handler_unblock(item->widget, item->handler);
  }

  bool wait_and_dispatch() override {
    if (quit_) return false;
    g_main_context_iteration(nullptr, TRUE);
    return !quit_;
  }

  std::optional<TrayItemId> take_event() override {
    if (events_.empty()) return std::nullopt;
    TrayItemId id = events_.front();
    events_.pop_front();
    return id;
  }

  void post_quit() override {
    quit_ = true;
    g_main_context_wakeup(nullptr);
  }

 private:
  struct Item {
    GtkWidget* widget;
    TrayItemId id;
    AppIndicatorTray* tray;
    gulong handler;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    item->tray->events_.push_back(item->id);
  }

  Item* find(TrayItemId id) {
    if (id == 0 || id > items_.size()) return nullptr;
    return &items_[id - 1];
  }

  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::vector<Item> items_;
  std::deque<TrayItemId> events_;
  std::filesystem::path icon_dir_;
  std::string icon_path_;
  std::atomic<bool> quit_{false};
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create() {
  // GTK would set the process locale from the environment while the other
  // threads run: not safe then, and the engine's lines must keep their points.
  // Only before GTK's first start; a later tray finds it started.
  static const bool locale_kept = (gtk_disable_setlocale(), true);
  (void)locale_kept;
  if (gtk_init_check(nullptr, nullptr) == FALSE) return fail("the desktop cannot be reached");
  // The toolkit put in handlers of its own, which end the process when any
  // connection, the input synthesizer's too, loses the server.
  claim_x_error_handlers();
  return std::unique_ptr<TrayIcon>(std::make_unique<AppIndicatorTray>());
}

}  // namespace corvel

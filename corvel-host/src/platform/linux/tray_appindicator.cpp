// The tray on Linux desktops: the shared AppIndicator core; the GTK main loop
// of the calling thread is the message loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <string>

#include "common/linux/g_owned.h"
#include "common/linux/indicator_tray.h"
#include "platform/tray.h"
// Last: Xlib defines short macro names.
#include "platform/linux/x_errors.h"

namespace corvel {
namespace {

// Identifiers count from 1: the entry's index plus one.
std::size_t index_of(TrayItemId id) { return id == 0 ? SIZE_MAX : id - 1; }

class AppIndicatorTray final : public TrayIcon {
 public:
  Result<std::vector<TrayItemId>> set_menu(const std::vector<TrayMenuEntry>& entries) override {
    std::vector<TrayItemId> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) ids.push_back(static_cast<TrayItemId>(i + 1));
    auto built = tray_.set_menu(
        entries, [this](std::size_t index) { events_.push_back(static_cast<TrayItemId>(index + 1)); });
    if (!built) return std::unexpected(built.error());
    return ids;
  }

  Result<void> set_image(std::span<const std::uint8_t> rgba, int width, int height) override {
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U) {
      return fail("image size does not match its bytes");
    }
    GObjectOwned<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                                            height, width * 4, nullptr, nullptr)};
    if (pixbuf == nullptr) return fail("image rejected");
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr) == FALSE) {
      return fail("icon could not be written");
    }
    GCharOwned png{buffer};
    return tray_.set_icon_png({reinterpret_cast<const std::uint8_t*>(png.get()), size});
  }

  Result<void> show(std::string_view tooltip) override {
    if (!tray_.has_menu() || !tray_.has_icon()) return fail("no menu or icon");
    return tray_.show("corvel-host", std::string(tooltip), std::nullopt);
  }

  void set_item_text(TrayItemId id, std::string_view text) override {
    tray_.set_item_text(index_of(id), text);
  }

  void set_item_checked(TrayItemId id, bool checked) override {
    tray_.set_item_checked(index_of(id), checked);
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
  std::deque<TrayItemId> events_;
  std::atomic<bool> quit_{false};
  IndicatorTray tray_;  // first to go: its menu reports into events_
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

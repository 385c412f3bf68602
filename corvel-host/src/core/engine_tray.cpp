#include "core/engine_tray.h"

#include <algorithm>
#include <array>

#include "core/thread_stop.h"
#include "core/tray_icon.h"

namespace corvel {

std::vector<TrayItemId> show_tray_menu(TrayIcon& tray, const TrayMenu& menu) {
  auto ids = tray.set_menu(menu.entries());
  if (!ids) stop_thread(ids.error().message);
  if (!tray.set_image(TRAY_ICON, TRAY_ICON_SIZE, TRAY_ICON_SIZE)) stop_thread("tray icon");
  if (auto shown = tray.show(menu.tooltip()); !shown) stop_thread("tray", shown.error().message);
  return *ids;
}

void run_tray_loop(TrayIcon& tray, TrayMenu& menu, const std::vector<TrayItemId>& ids, ExitRequest& exit) {
  exit.set_waker([&tray] { tray.post_quit(); });
  struct ClearWaker {
    ExitRequest& exit;
    ~ClearWaker() { exit.set_waker({}); }
  } clear_waker{exit};  // before the tray goes
  // Only these entries act; any other event is dropped.
  constexpr std::array acting = {TRAY_COPY_LINK_ITEM, TRAY_COPY_PASSWORD_ITEM, TRAY_ROTATE_ITEM,
                                 TRAY_AUTOSTART_ITEM, TRAY_QUIT_ITEM};
  while (tray.wait_and_dispatch()) {
    while (auto id = tray.take_event()) {
      auto index = std::find_if(acting.begin(), acting.end(), [&](std::size_t i) { return ids[i] == *id; });
      if (index == acting.end()) continue;
      switch (menu.click(*index)) {
        case TrayChange::PasswordText:
          tray.set_item_text(ids[TRAY_PASSWORD_ITEM], menu.entries()[TRAY_PASSWORD_ITEM].text);
          break;
        case TrayChange::CheckMark:
          tray.set_item_checked(ids[TRAY_AUTOSTART_ITEM], menu.entries()[TRAY_AUTOSTART_ITEM].checked);
          break;
        case TrayChange::Quit: exit.request(); break;
        case TrayChange::None: break;
      }
    }
  }
}

void run_engine_tray(SharedConfig& config, TrayActions actions, ExitRequest& exit) {
  TrayMenu menu(config, std::move(actions));
  auto tray = TrayIcon::create();
  if (!tray) stop_thread("tray", tray.error().message);
  auto ids = show_tray_menu(**tray, menu);
  run_tray_loop(**tray, menu, ids, exit);
}

}  // namespace corvel

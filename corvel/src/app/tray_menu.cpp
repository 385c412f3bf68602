#include "app/tray_menu.h"

#include "engine/supervisor.h"

namespace corvel::shell {

void handle_tray_menu(ShellApp& app, AppState& state, const std::string& id) {
  if (id == SHOW_ITEM_ID) {
    app.show_main_window();
  } else if (id == QUIT_ITEM_ID) {
    stop_engine(state);
    app.quit(0);
  }
}

}  // namespace corvel::shell

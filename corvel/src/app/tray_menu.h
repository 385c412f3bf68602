// The shell's tray icon and what its menu items do.
#pragma once

#include <string>

#include "engine/app_state.h"
#include "framework/shell_app.h"

namespace corvel::shell {

inline constexpr const char* TRAY_ID = "main";
inline constexpr const char* TRAY_TOOLTIP = "Corvel";
inline constexpr const char* SHOW_ITEM_ID = "show";
inline constexpr const char* SHOW_ITEM_TEXT = "Open Corvel";
inline constexpr const char* QUIT_ITEM_ID = "quit";
inline constexpr const char* QUIT_ITEM_TEXT = "Quit (stop sharing)";

// A click of the item `id`: "show" brings the window up; "quit" stops the
// engine, then asks the application to exit with code 0; any other id does
// nothing.
void handle_tray_menu(ShellApp& app, AppState& state, const std::string& id);

}  // namespace corvel::shell

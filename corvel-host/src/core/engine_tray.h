// The engine's own tray on the main thread, and the message loop that runs it.
#pragma once

#include <vector>

#include "core/config.h"
#include "core/engine_exit.h"
#include "core/tray_menu.h"
#include "platform/tray.h"

namespace corvel {

// Creates the tray (stopping the thread with "tray icon" or "tray" when it
// cannot be made) and runs the message loop until the exit request (its
// Quit item makes one); then removes the tray and returns.
void run_engine_tray(SharedConfig& config, TrayActions actions, ExitRequest& exit);

// Shows the menu's entries on the tray; gives their identifiers in order.
std::vector<TrayItemId> show_tray_menu(TrayIcon& tray, const TrayMenu& menu);

// Dispatches messages, then acts on every pending menu event, until the
// exit request (from Quit or from another thread) has ended the loop.
void run_tray_loop(TrayIcon& tray, TrayMenu& menu, const std::vector<TrayItemId>& ids, ExitRequest& exit);

}  // namespace corvel

#include "app/shell_main.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/command_line.h"
#include "assets/icon_files.h"
#include "app/page_commands.h"
#include "app/tray_menu.h"
#include "engine/supervisor.h"
#include "framework/shell_app.h"
#include "platform/browser.h"
#include "platform/process.h"
#include "platform/program_files.h"
#include "platform/shell_tray.h"
#include "platform/single_instance.h"

namespace corvel::shell {
namespace {

int broken_start(const std::string& what, const Error& error) {
  std::cerr << what << ": " << error.message << std::endl;
  return BROKEN_START_EXIT_CODE;
}

std::string working_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

std::span<const std::uint8_t> tray_image() {
  const EmbeddedAsset* icon = find_asset(icon_files(), "/32x32.png");
  return icon != nullptr ? icon->data : std::span<const std::uint8_t>();
}

}  // namespace

int run_shell(const std::vector<std::string>& args) {
  const bool hidden = start_hidden(args);

  // First of all: two shells on one page-data folder would lose its updates.
  auto guard = SingleInstance::acquire(SINGLE_INSTANCE_KEY, SecondStart{args, working_folder()});
  if (handed_over(guard)) return 0;
  if (!guard) std::cerr << "single-instance guard unavailable: " << guard.error().message << std::endl;

  auto login = StartAtLogin::create({MINIMIZED_SWITCH});
  auto clipboard = ClipboardWriter::create();
  AppState state;
  ShellRuntime runtime;
  CommandServices services{
      state,           runtime,
      *login,          *clipboard,
      open_in_browser, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};

  ShellAppHooks hooks;
  hooks.dispatch = [&services](PageCall& call) { return dispatch_command(services, call); };
  hooks.on_exit_requested = [&state] { stop_engine(state); };
  auto app = ShellApp::create(std::move(hooks), hidden);
  if (!app) return broken_start("the application could not be built", app.error());

  // Engines left by an earlier shell, started at login or by hand; never this process.
  terminate_by_image_name(engine_file_names().front(), STALE_ENGINE_WAIT_MS);

  ShellApp& shell = **app;
  TraySpec tray_spec{TRAY_ID,
                     TRAY_TOOLTIP,
                     tray_image(),
                     {{SHOW_ITEM_ID, SHOW_ITEM_TEXT}, {QUIT_ITEM_ID, QUIT_ITEM_TEXT}},
                     SHOW_ITEM_ID};
  auto tray = ShellTray::create(
      tray_spec, [&shell, &state](const std::string& id) { handle_tray_menu(shell, state, id); });
  if (!tray) return broken_start("the tray could not be built", tray.error());

  if (guard && *guard) {
    (*guard)->listen([&shell](SecondStart) { shell.post([&shell] { shell.show_main_window(); }); });
  }
  const int exit_code = shell.run();
  stop_engine(state);
  // Nothing may reach the application once it goes: no later start, no answer.
  if (guard) guard->reset();
  end_one_shot_runs(state);
  runtime.join();
  return exit_code;
}

}  // namespace corvel::shell

// The process-wide set-up of the window tests: a private X server, private
// user folders (so the page's storage is the test's own) and GTK.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "framework/gtk_shell_app.h"
#include "support/scripted_commands.h"
#include "support/x_server.h"

namespace corvel::shell::test {

// Folder of the files a test keeps for a person to look at (screenshots).
std::filesystem::path artefact_folder();

// The private user folder tree ($HOME, $XDG_DATA_HOME, ...) of this process.
const std::filesystem::path& user_root();

// A shell window over `commands`, its page loaded; fails the test when it
// cannot be built or loaded.
std::unique_ptr<GtkShellApp> open_shell(ScriptedCommands& commands, bool start_hidden = false);

// Installs the environment; call from main before RUN_ALL_TESTS.
void install_window_environment();

}  // namespace corvel::shell::test

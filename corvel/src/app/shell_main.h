// The shell's start-up and lifecycle: one instance, stale engines ended, the
// tray, the window, and the engine stopped when the application ends.
#pragma once

#include <string>
#include <vector>

namespace corvel::shell {

inline constexpr const char* SINGLE_INSTANCE_KEY = "com.corvel.desktop";
// How long the start waits for ended stale engines to be gone.
inline constexpr int STALE_ENGINE_WAIT_MS = 2000;
inline constexpr int BROKEN_START_EXIT_CODE = 101;

// Runs the shell with its command line (its own path first); answers the
// process's exit code.
int run_shell(const std::vector<std::string>& args);

}  // namespace corvel::shell

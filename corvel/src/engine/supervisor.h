// Running the engine: once with a one-shot switch, or for good as the held
// long-running engine whose output is watched.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine/app_state.h"
#include "engine/runtime.h"

namespace corvel::shell {

inline constexpr const char* NO_TRAY_SWITCH = "--no-tray";
// How long a rotation waits for the ended engine to be gone, so that the next
// one does not meet its single-instance lock.
inline constexpr int ENGINE_EXIT_WAIT_MS = 5000;

// How long the shell's end waits for a one-shot run still going before it
// ends that run: a run ends by itself well within it, so one still going
// then hangs, and the person who quit should not wait longer for the shell to go.
inline constexpr std::chrono::milliseconds ONE_SHOT_END_WAIT{3000};

// Runs the engine once with `args` on the blocking pool; answers its standard
// output as text (invalid UTF-8 replaced), whatever its exit status.
asio::awaitable<Result<std::string>> run_engine(ShellRuntime& runtime, AppState& state,
                                                std::vector<std::string> args);

// Makes sure a long-running engine is held: starts one with "--no-tray" when
// none is, clears `connected` and starts its output watcher.
Result<void> start_engine(AppState& state);

// Terminates the held engine, if any, without waiting; `connected` stays.
// Final: the shell is ending, and no engine is started after it.
void stop_engine(AppState& state);

// At the shell's end, once the event loop is over: no one-shot run starts any
// more, and one still going after ONE_SHOT_END_WAIT is ended.
void end_one_shot_runs(AppState& state);

}  // namespace corvel::shell

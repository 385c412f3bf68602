// A task loop of a connection, written as one pass at a time: each pass
// says how long to pause before the next, or that the task has ended. Tests
// drive the passes directly; production runs them on the runtime's timers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "viewer/asio.h"
#include "viewer/connection_end.h"

namespace corvel {

using TaskPause = std::optional<std::chrono::milliseconds>;  // none: the task ends
using TaskPass = std::function<TaskPause()>;

// Runs `pass` on `executor` until it ends; a zero pause lets other work run
// first. An exception that leaves a pass ends the task and goes to `end`.
void run_paced(boost::asio::any_io_executor executor, TaskPass pass, ConnectionEnd end);

}  // namespace corvel

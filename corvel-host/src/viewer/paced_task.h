// A task loop of a connection, written as one pass at a time: each pass
// says how long to pause before the next, or that the task has ended. Tests
// drive the passes directly; production runs them on the runtime's timers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "viewer/asio.h"

namespace corvel {

using TaskPause = std::optional<std::chrono::milliseconds>;  // none: the task ends
using TaskPass = std::function<TaskPause()>;

// Runs `pass` on `executor` until it ends; a zero pause lets other work run first.
void run_paced(boost::asio::any_io_executor executor, TaskPass pass);

}  // namespace corvel

// A task loop of a connection, written as one pass at a time: each pass
// says how long to pause before the next, or that the task has ended. Tests
// drive the passes directly; production runs them on the runtime's timers.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "async/asio.h"

namespace corvel {

using TaskPause = std::optional<std::chrono::milliseconds>;  // none: the task ends
using TaskPass = std::function<TaskPause()>;
// Where an exception that leaves a pass goes (a connection's end, say).
using TaskFailure = std::function<void(const std::exception_ptr&)>;
// Cuts the task's current pause short, so its next pass runs at once; a wake
// during a pass takes effect after it. Callable from any thread; false once
// the task has ended.
using TaskWake = std::function<bool()>;

// Runs `pass` on `executor` until it ends; a zero pause lets other work run
// first. An exception that leaves a pass ends the task and goes to `end`.
// The passes never overlap one another or a wake.
TaskWake run_paced(boost::asio::any_io_executor executor, TaskPass pass, TaskFailure end);

}  // namespace corvel

// Requests from outside to end the process (a termination signal).
#pragma once

#include <functional>

#include "platform/error.h"

namespace corvel {

// Calls `on_request` on a thread of its own each time the process is asked
// to end. Call it before the first other thread starts: those threads then
// never take the request themselves. A failure is permanent (the default
// handling stays: the request ends the process at once).
Result<void> watch_termination_requests(std::function<void()> on_request);

}  // namespace corvel

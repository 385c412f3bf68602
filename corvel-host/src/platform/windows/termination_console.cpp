// Console control events keep the system's default handling: with a visible
// console, Ctrl+C or closing it ends the process at once. The shell ends the
// engine by terminating the process, so there is nothing to watch here.
#include "platform/termination.h"

namespace corvel {

Result<void> watch_termination_requests(std::function<void()>) { return {}; }

}  // namespace corvel

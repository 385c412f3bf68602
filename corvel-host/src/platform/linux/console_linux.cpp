#include "platform/console.h"

namespace corvel {

// A terminal is not a window of the process: nothing to hide.
void hide_console_window() {}

}  // namespace corvel

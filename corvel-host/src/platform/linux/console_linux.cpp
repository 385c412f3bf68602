#include "platform/console.h"

namespace corvel {

// A terminal is not a window of the process: nothing to hide.
void hide_console_window() {}

// Terminals take the UTF-8 bytes as they are.
bool write_console_text(std::FILE*, std::string_view) { return false; }

}  // namespace corvel

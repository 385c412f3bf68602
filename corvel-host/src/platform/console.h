// The process's console window.
#pragma once

namespace corvel {

// Hides the console window if the process has one; nothing otherwise.
void hide_console_window();

}  // namespace corvel

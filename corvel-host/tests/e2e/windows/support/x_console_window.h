// A Wine console's window on a test's X server, closed as a user closes it:
// the window manager's delete request (WM_DELETE_WINDOW), which Wine turns
// into the console's close event for the programs attached to it.
#pragma once

#include <string>

namespace corvel::wine {

// Asks the shown console window whose title holds `title_part` to close;
// false when there is no such window.
bool close_console_window(const std::string& display, const std::string& title_part);

}  // namespace corvel::wine

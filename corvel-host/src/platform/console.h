// The process's console window.
#pragma once

#include <cstdio>
#include <string_view>

namespace corvel {

// Hides the console window if the process has one; nothing otherwise.
void hide_console_window();

// Writes UTF-8 text to the stream as Unicode characters when the stream is a
// console window, whose code page would garble the bytes; false when it is
// no console (a pipe, a file, a terminal that reads UTF-8), and the caller
// writes the bytes itself. A failed console write drops the text.
bool write_console_text(std::FILE* stream, std::string_view utf8);

}  // namespace corvel

// The engine's own lines: whole lines, flushed as each one ends (also into a pipe).
#pragma once

#include <string_view>

namespace corvel {

// Line-buffered standard output, unbuffered standard error; a closed pipe
// does not kill the process (writes then fail silently).
void setup_output();

void print_line(std::string_view text);  // standard output
void print_error_line(std::string_view text);  // standard error

}  // namespace corvel

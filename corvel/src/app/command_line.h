// The shell's command line.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace corvel::shell {

inline constexpr const char* MINIMIZED_SWITCH = "--minimized";

// The program's arguments as text, its own path first.
std::vector<std::string> command_line(int argc, char** argv);
// True when some argument, the program's path included, is exactly "--minimized".
bool start_hidden(std::span<const std::string> args);

}  // namespace corvel::shell

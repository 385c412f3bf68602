// The running program's command line.
#pragma once

#include <string>
#include <vector>

namespace corvel {

// Every argument as UTF-8 text, the program's own path first. On Windows
// they are read from the wide command line, not from `argv`, whose code-page
// text turns characters it cannot hold into look-alikes ("－－console" into
// "--console"); `argv` is the fallback when that line cannot be split.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace corvel

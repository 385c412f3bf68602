#include "app/command_line.h"

#include <algorithm>

namespace corvel::shell {

std::vector<std::string> command_line(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

bool start_hidden(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) { return arg == MINIMIZED_SWITCH; });
}

}  // namespace corvel::shell

#include <windows.h>

#include <shellapi.h>

#include <memory>

#include "common/program_arguments.h"
#include "common/windows/command_line_words.h"
#include "common/windows/wide_text.h"

namespace corvel {

std::optional<std::vector<std::string>> split_command_line(const std::wstring& line) {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(CommandLineToArgvW(line.c_str(), &count), LocalFree);
  if (!words) return std::nullopt;
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(from_wide(words.get()[i]));
  return args;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (auto args = split_command_line(GetCommandLineW())) return std::move(*args);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

}  // namespace corvel

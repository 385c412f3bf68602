#include "wine_tool.h"

#include <filesystem>

#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel::wine {

test::CommandResult run_wine_tool(const std::vector<std::string>& argv, int timeout_ms,
                                  const std::map<std::string, std::string>& env) {
  test::TempFolder dir;
  const std::filesystem::path out = dir.path() / "out";
  const std::filesystem::path err = dir.path() / "err";
  std::vector<std::string> command = {
      "sh", "-c", "exec \"$0\" \"$@\" >\"" + out.string() + "\" 2>\"" + err.string() + "\""};
  command.insert(command.end(), argv.begin(), argv.end());
  test::ChildOptions options;
  options.env = env;
  test::CommandResult r = test::run_command(command, options, timeout_ms);
  r.out = test::read_file(out);
  r.err = test::read_file(err);
  return r;
}

}  // namespace corvel::wine

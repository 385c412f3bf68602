#include "windows_programs.h"

#include <cstdlib>
#include <filesystem>

namespace corvel::test {

std::string windows_program(const std::string& name, std::string& error) {
  const char* folder = std::getenv(WINDOWS_BIN_VARIABLE);
  if (folder == nullptr || *folder == '\0') {
    error = WINDOWS_BIN_VARIABLE;
    error += " is not set: it must name the folder of the Windows build's ";
    error += name;
    return "";
  }
  const std::filesystem::path path = std::filesystem::path(folder) / name;
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) {
    error = WINDOWS_BIN_VARIABLE;
    error += '=';
    error += folder;
    error += " holds no ";
    error += name;
    return "";
  }
  error.clear();
  return std::filesystem::absolute(path).string();
}

}  // namespace corvel::test

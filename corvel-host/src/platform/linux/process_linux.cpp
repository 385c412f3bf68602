#include <filesystem>
#include <system_error>

#include "platform/process.h"

namespace corvel {

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace corvel

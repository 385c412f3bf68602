#include <system_error>

#include "common/own_path.h"

namespace corvel {

Result<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

std::string own_executable_path_text() {
  auto path = own_executable_path();
  return path ? path->string() : std::string();
}

}  // namespace corvel

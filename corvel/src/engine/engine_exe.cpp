#include "engine/engine_exe.h"

#include <system_error>

#include "common/own_path.h"
#include "platform/program_files.h"

namespace corvel::shell {

Result<std::filesystem::path> find_engine_in(const std::filesystem::path& folder) {
  for (const std::string& name : engine_file_names()) {
    const std::filesystem::path candidate = folder / name;
    std::error_code ec;
    (void)std::filesystem::status(candidate, ec);
    if (!ec) return candidate;
  }
  return fail(ENGINE_NOT_FOUND_ERROR + folder.string());
}

Result<std::filesystem::path> find_engine_exe() {
  auto own = own_executable_path();
  if (!own) return std::unexpected(own.error());
  if (!own->has_parent_path() || own->parent_path() == *own) return fail(NO_EXE_DIR_ERROR);
  return find_engine_in(own->parent_path());
}

}  // namespace corvel::shell

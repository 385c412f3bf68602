// Where the engine's program file lies: next to the shell's own.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace corvel::shell {

inline constexpr const char* NO_EXE_DIR_ERROR = "no exe dir";
inline constexpr const char* ENGINE_NOT_FOUND_ERROR = "engine not found next to ";

// The first engine file name that exists in `folder` (anything of that name,
// a folder included); error "engine not found next to " and the folder.
Result<std::filesystem::path> find_engine_in(const std::filesystem::path& folder);

// The engine next to the running shell.
Result<std::filesystem::path> find_engine_exe();

}  // namespace corvel::shell

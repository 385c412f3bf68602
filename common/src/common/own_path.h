// The running program's own file.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace corvel {

// The path of the running executable; error: the system's text.
Result<std::filesystem::path> own_executable_path();
// The same path as UTF-8 text (what the system's text cannot hold becomes
// U+FFFD); empty when it cannot be determined.
std::string own_executable_path_text();

}  // namespace corvel

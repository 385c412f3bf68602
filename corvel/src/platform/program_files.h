// Names and folders that follow the platform's conventions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvel::shell {

// The engine's program file names next to the shell, in the order they are tried.
std::vector<std::string> engine_file_names();

// The user's roaming application-data folder from the environment; none
// when it is unset or not valid text.
std::optional<std::filesystem::path> app_data_folder();

}  // namespace corvel::shell

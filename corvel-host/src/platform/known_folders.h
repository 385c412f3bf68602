// The per-user application-data folders.
#pragma once

#include <filesystem>
#include <optional>

namespace corvel {

// Roaming (settings that follow the user); none when it cannot be resolved.
std::optional<std::filesystem::path> roaming_app_data_folder();
// Local (this machine only); none when it cannot be resolved.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace corvel

// The XDG base folders of the user.
#pragma once

#include <filesystem>
#include <optional>

namespace corvel {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; none without a home.
std::optional<std::filesystem::path> xdg_config_home();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; none without a home.
std::optional<std::filesystem::path> xdg_data_home();

}  // namespace corvel

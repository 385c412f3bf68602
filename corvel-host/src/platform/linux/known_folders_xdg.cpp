#include "common/linux/xdg_folders.h"
#include "platform/known_folders.h"

namespace corvel {

std::optional<std::filesystem::path> roaming_app_data_folder() { return xdg_config_home(); }

std::optional<std::filesystem::path> local_app_data_folder() { return xdg_data_home(); }

}  // namespace corvel

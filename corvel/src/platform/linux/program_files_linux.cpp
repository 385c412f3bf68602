#include "common/linux/xdg_folders.h"
#include "platform/program_files.h"

namespace corvel::shell {

std::vector<std::string> engine_file_names() {
  return {"corvel-host", "corvel-host-x86_64-unknown-linux-gnu"};
}

// The XDG configuration folder stands for the roaming application data here.
std::optional<std::filesystem::path> app_data_folder() { return xdg_config_home(); }

}  // namespace corvel::shell

// Start at login through the XDG autostart entry shared with the engine.
#include "common/linux/xdg_autostart.h"
#include "common/own_path.h"
#include "platform/start_at_login.h"

namespace corvel::shell {
namespace {

class XdgStartAtLogin final : public StartAtLogin {
 public:
  explicit XdgStartAtLogin(std::vector<std::string> launch_args) : launch_args_(std::move(launch_args)) {}

  Result<void> enable() override {
    auto path = own_executable_path();
    if (!path) return std::unexpected(path.error());
    // The entry's data is the path and the arguments; a path with a space
    // is quoted, or the desktop would start only its first part.
    std::string command = exec_program_word(*path);
    for (const std::string& arg : launch_args_) command += " " + arg;
    return write_xdg_autostart(command);
  }

  Result<void> disable() override { return remove_xdg_autostart(true); }

  Result<bool> is_enabled() override {
    auto state = read_xdg_autostart();
    if (!state) return std::unexpected(state.error());
    return *state == AutostartEntryState::Enabled;
  }

 private:
  std::vector<std::string> launch_args_;
};

}  // namespace

std::unique_ptr<StartAtLogin> StartAtLogin::create(std::vector<std::string> launch_args) {
  return std::make_unique<XdgStartAtLogin>(std::move(launch_args));
}

}  // namespace corvel::shell

// The login entry as the XDG autostart file both programs share.
#include <system_error>

#include "common/linux/xdg_autostart.h"
#include "platform/run_entry.h"

namespace corvel {
namespace {

class XdgRunEntry final : public RunEntry {
 public:
  bool exists() override {
    auto path = xdg_autostart_path();
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
  }

  Result<void> write(const std::string& command) override { return write_xdg_autostart(command); }

  Result<void> remove() override { return remove_xdg_autostart(false); }
};

}  // namespace

std::unique_ptr<RunEntry> RunEntry::create() { return std::make_unique<XdgRunEntry>(); }

}  // namespace corvel

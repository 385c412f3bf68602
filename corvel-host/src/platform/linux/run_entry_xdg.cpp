// The login entry as an XDG autostart file: $XDG_CONFIG_HOME/autostart/Corvel.desktop.
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/run_entry.h"

namespace corvel {
namespace {

std::optional<std::filesystem::path> entry_path() {
  auto config = roaming_app_data_folder();
  if (!config) return std::nullopt;
  return *config / "autostart" / "Corvel.desktop";
}

// A desktop-file string value: backslash, line ends and tabs escaped so the
// command stays on its one line.
std::string desktop_string(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Inside a quoted argument of Exec, `$`, backquote and backslash keep their
// literal meaning only when escaped; a path may contain any of them.
std::string exec_quoting(const std::string& command) {
  std::string out;
  bool quoted = false;
  for (char c : command) {
    if (c == '"') quoted = !quoted;
    if (quoted && (c == '$' || c == '`' || c == '\\')) out += '\\';
    out += c;
  }
  return out;
}

class XdgRunEntry final : public RunEntry {
 public:
  bool exists() override {
    auto path = entry_path();
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
  }

  Result<void> write(const std::string& command) override {
    auto path = entry_path();
    if (!path) return fail("no configuration folder");
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(ec.message());
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Corvel\n"
         << "Exec=" << desktop_string(exec_quoting(command)) << "\n"
         << "X-GNOME-Autostart-enabled=true\n";
    std::filesystem::path temp = *path;
    temp += ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text.str();
      out.flush();
      if (!out) return fail("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, *path, ec);
    if (ec) return fail(ec.message());
    return {};
  }

  Result<void> remove() override {
    auto path = entry_path();
    if (!path) return fail("no configuration folder");
    std::error_code ec;
    std::filesystem::remove(*path, ec);  // a missing entry is no error
    return {};
  }
};

}  // namespace

std::unique_ptr<RunEntry> RunEntry::create() { return std::make_unique<XdgRunEntry>(); }

}  // namespace corvel

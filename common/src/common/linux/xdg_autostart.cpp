#include "common/linux/xdg_autostart.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "common/linux/xdg_folders.h"
#include "common/trim.h"

namespace corvel {
namespace {

constexpr const char* ENABLED_KEY = "X-GNOME-Autostart-enabled";
constexpr const char* HIDDEN_KEY = "Hidden";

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

}  // namespace

std::string exec_program_word(const std::filesystem::path& program) {
  // The Exec key's reserved characters; the quoting of write_xdg_autostart
  // escapes `$`, backquote and backslash inside the quotes.
  constexpr std::string_view RESERVED = " \t\n'\\><~|&;$*?#()`";
  const std::string word = program.string();
  if (word.find_first_of(RESERVED) == std::string::npos) return word;
  return "\"" + word + "\"";
}

std::optional<std::filesystem::path> xdg_autostart_path() {
  auto config = xdg_config_home();
  if (!config) return std::nullopt;
  return *config / "autostart" / "Corvel.desktop";
}

Result<void> write_xdg_autostart(const std::string& command) {
  auto path = xdg_autostart_path();
  if (!path) return fail("no configuration folder");
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(ec.message());
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=Corvel\n"
       << "Exec=" << desktop_string(exec_quoting(command)) << "\n"
       << ENABLED_KEY << "=true\n";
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

Result<void> remove_xdg_autostart(bool missing_is_error) {
  auto path = xdg_autostart_path();
  if (!path) return fail("no configuration folder");
  std::error_code ec;
  const bool removed = std::filesystem::remove(*path, ec);
  if (ec) return fail(ec.message());
  if (!removed && missing_is_error)
    return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  return {};
}

Result<AutostartEntryState> read_xdg_autostart() {
  auto path = xdg_autostart_path();
  if (!path) return fail("no configuration folder");
  std::error_code ec;
  const auto status = std::filesystem::status(*path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return AutostartEntryState::Missing;
  if (ec) return fail(ec.message());
  if (status.type() != std::filesystem::file_type::regular) return AutostartEntryState::Missing;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("cannot read " + path->string());
  AutostartEntryState state = AutostartEntryState::Enabled;
  bool in_entry_group = false;
  for (std::string line; std::getline(in, line);) {
    line = std::string(trim_unicode_space(line));
    if (line.starts_with('[')) {
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_entry_group || equals == std::string::npos) continue;
    const std::string_view key = trim_unicode_space(std::string_view(line).substr(0, equals));
    const std::string_view value = trim_unicode_space(std::string_view(line).substr(equals + 1));
    if ((key == ENABLED_KEY && value == "false") || (key == HIDDEN_KEY && value == "true")) {
      state = AutostartEntryState::Disabled;
    }
  }
  return state;
}

}  // namespace corvel

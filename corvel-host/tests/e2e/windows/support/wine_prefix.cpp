#include "wine_prefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "booted_prefix.h"

namespace corvel::test {

namespace {

// Making a prefix takes tens of seconds on a busy machine; never cut it short.
constexpr int TOOL_TIMEOUT_MS = 300000;

// A /proc file whole (their sizes are not known ahead); empty when it cannot be read.
std::string read_all(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

WinePrefix::WinePrefix() = default;

WinePrefix::~WinePrefix() { stop(); }

std::map<std::string, std::string> WinePrefix::env() const {
  return {{"WINEPREFIX", (folder_.path() / "prefix").string()},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
          // The server's socket folder goes with the prefix.
          {"TMPDIR", (folder_.path() / "tmp").string()}};
}

std::string WinePrefix::start(const std::string& display) {
  stop();
  std::filesystem::create_directories(folder_.path() / "prefix");
  std::filesystem::create_directories(folder_.path() / "tmp");
  // A booted prefix, copied: booting one costs tens of seconds.
  if (!booted_) {
    const std::string copied = wine::copy_booted_prefix(folder_.path() / "prefix");
    if (!copied.empty()) return copied;
  }
  // -p: the server stays between programs, so each start does not pay for it.
  if (!run_wine_tool({"wineserver", "-p"}, display)) return "wineserver -p failed:\n" + log();
  serving_ = true;
  // The first run boots the copy; later ones only start Wine's own processes on the new display.
  if (!run_wine_tool(
          booted_ ? std::vector<std::string>{"wineboot", "-r"} : std::vector<std::string>{"wineboot"},
          display))
    return "wineboot failed:\n" + log();
  booted_ = true;
  return "";
}

void WinePrefix::stop() {
  if (!serving_) return;
  run_wine_tool({"wineserver", "-k"}, "");
  run_wine_tool({"wineserver", "-w"}, "");
  serving_ = false;
}

bool WinePrefix::run_wine_tool(const std::vector<std::string>& argv, const std::string& display) const {
  ChildOptions options;
  options.env = env();
  if (!display.empty()) options.env["DISPLAY"] = display;
  options.env["CORVEL_WINE_LOG"] = (folder_.path() / "wine.log").string();
  // What the tool starts (the server, Wine's services) outlives it: they must
  // not hold the pipe that tells when it ended, so their output goes to the log.
  std::vector<std::string> command = {"sh", "-c",
                                      "exec \"$0\" \"$@\" </dev/null >>\"$CORVEL_WINE_LOG\" 2>&1"};
  command.insert(command.end(), argv.begin(), argv.end());
  return run_command(command, options, TOOL_TIMEOUT_MS).exit_code == 0;
}

std::string WinePrefix::log() const { return read_all(folder_.path() / "wine.log"); }

std::vector<std::string> WinePrefix::running() const {
  const std::string mark = "WINEPREFIX=" + env().at("WINEPREFIX");
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = read_all(entry.path() / "environ");
    bool ours = false;
    for (std::size_t at = 0; at < environ.size();) {
      const std::size_t end = environ.find('\0', at);
      const std::size_t stop = end == std::string::npos ? environ.size() : end;
      if (environ.compare(at, stop - at, mark) == 0) ours = true;
      at = stop + 1;
    }
    if (!ours) continue;
    std::string command = read_all(entry.path() / "cmdline");
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    found.push_back(pid + " " + command);
  }
  return found;
}

std::unique_ptr<ChildProcess> WinePrefix::launch(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& extra) const {
  ChildOptions options;
  options.env = env();
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.capture_stdout = true;
  std::vector<std::string> command = {"wine"};
  command.insert(command.end(), argv.begin(), argv.end());
  return std::make_unique<ChildProcess>(command, options);
}

}  // namespace corvel::test

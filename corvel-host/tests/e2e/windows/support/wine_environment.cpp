#include "wine_environment.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/child_process.h"
#include "support/test_network.h"
#include "booted_prefix.h"
#include "test/files.h"
#include "wine_tool.h"

namespace corvel::wine {
namespace {

test::CommandResult quiet(const std::vector<std::string>& argv, int timeout_ms) {
  return run_wine_tool(argv, timeout_ms);
}

// A fresh folder for the prefix: inside WINEPREFIX when that names one (a
// developer keeps Wine's files apart that way), else in the temporary folder.
std::filesystem::path fresh_prefix() {
  const char* base_env = std::getenv("WINEPREFIX");
  std::filesystem::path base = base_env != nullptr && *base_env != '\0'
                                   ? std::filesystem::path(base_env)
                                   : std::filesystem::temp_directory_path();
  std::error_code ignored;
  std::filesystem::create_directories(base, ignored);
  std::string pattern = (base / "corvel-wine-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

WineEnvironment& WineEnvironment::get() {
  static WineEnvironment* const environment = new WineEnvironment;  // lives to the end of the program
  return *environment;
}

void WineEnvironment::SetUp() {
  if (set_up_) return;
  set_up_ = true;
  error_.clear();
  // Without the engine every test fails at once: no prefix is worth making.
  if (windows_program("corvel-host.exe", error_).empty()) return;
  test::enter_test_network();
  if (::testing::Test::HasFatalFailure()) {
    error_ = "no private network";
    return;
  }
  xvfb_ = std::make_unique<test::Xvfb>(false, 1920, 1080);
  // The tray host owns the tray selection before any Wine program looks for it.
  tray_ = std::make_unique<XTrayHost>(xvfb_->display());
  prefix_ = fresh_prefix();
  if (prefix_.empty()) {
    error_ = "cannot make a Wine prefix";
    return;
  }
  // Every Wine program of the run (the tests' children) inherits these.
  ::setenv("WINEDEBUG", "-all", 1);
  ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no prompt for Mono or Gecko
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  error_ = copy_booted_prefix(prefix_);  // still reads the caller's WINEPREFIX
  if (!error_.empty()) return;
  ::setenv("WINEPREFIX", prefix_.c_str(), 1);
  const test::CommandResult server = quiet({"wineserver", "-p"}, WINE_START_MS);
  if (server.exit_code != 0) {
    error_ = "wineserver -p failed: " + server.err;
    return;
  }
  wineserver_started_ = true;
  // Wine's services start here, with files for their output: started by a
  // test's program they would hold that program's pipes open.
  const test::CommandResult services = quiet({"wine", "wineboot"}, 5 * WINE_START_MS);
  if (services.exit_code != 0) error_ = "wineboot failed: " + services.err;
}

void WineEnvironment::TearDown() {
  if (!set_up_) return;
  set_up_ = false;
  if (wineserver_started_) {
    // Ends every Wine process of the prefix, then waits for wineserver itself.
    (void)quiet({"wineserver", "-k"}, WINE_START_MS);
    (void)quiet({"wineserver", "-w"}, WINE_START_MS);
  }
  tray_.reset();
  xvfb_.reset();
  if (!prefix_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(prefix_, ignored);
    prefix_.clear();
  }
  wineserver_started_ = false;
}

std::filesystem::path WineEnvironment::roaming_folder() const {
  const passwd* user = ::getpwuid(::getuid());
  const std::string name = user != nullptr ? user->pw_name : "root";
  return prefix_ / "drive_c" / "users" / name / "AppData" / "Roaming";
}

std::size_t running_programs(const std::string& name) {
  const std::string mark = "WINEPREFIX=" + WineEnvironment::get().prefix().string();
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Whole entries of the NUL-separated environment only.
    const std::string environ = '\0' + test::read_file(entry.path() / "environ") + '\0';
    if (environ.find('\0' + mark + '\0') == std::string::npos) continue;
    if (test::read_file(entry.path() / "cmdline").find(name) != std::string::npos) ++count;
  }
  return count;
}

std::string windows_path(const std::filesystem::path& path) {
  const test::CommandResult r = quiet({"winepath", "-w", path.string()}, WINE_START_MS);
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void WineTest::SetUp() {
  ASSERT_EQ(wine().error(), "") << "the Windows programs or Wine could not be set up";
  std::string why;
  engine_exe_ = windows_program("corvel-host.exe", why);
  ASSERT_FALSE(engine_exe_.empty()) << why;
}

}  // namespace corvel::wine

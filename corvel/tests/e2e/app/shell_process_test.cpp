// The shell program itself, on a private X server, with the real engine next
// to it. Each shell runs in a private process namespace, so that its ending of
// stale engines reaches only the engines of its test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <signal.h>

#include <fstream>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "support/engine_beside.h"
#include "test/files.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// A private session bus without services of its own, where the shell's tray
// publishes its menu as it does for the desktop's panel.
class SessionBus {
 public:
  explicit SessionBus(const std::filesystem::path& folder)
      : address_("unix:path=" + (folder / "bus").string()), config_(folder / "bus.conf") {
    std::ofstream(config_) << "<busconfig><type>session</type><listen>" << address_
                           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy></busconfig>\n";
    auto daemon = Child::start("/usr/bin/dbus-daemon", {"--nofork", "--config-file=" + config_.string()});
    EXPECT_TRUE(daemon.has_value());
    if (daemon) daemon_ = std::move(*daemon);
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(folder / "bus"); }, 20s));
  }
  ~SessionBus() {
    if (daemon_) (void)daemon_->terminate();
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }

  // A method call by gdbus; its output, empty on failure.
  std::string call(const std::string& dest, const std::string& path, const std::string& method,
                   const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"call",          "--address", address_,   "--dest", dest,
                                     "--object-path", path,        "--method", method,   "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run_captured("/usr/bin/gdbus", argv);
    return result ? result->out : "";
  }

 private:
  std::string address_;
  std::filesystem::path config_;
  std::unique_ptr<Child> daemon_;
};

constexpr const char* TRAY_MENU_PATH = "/org/ayatana/NotificationItem/main/Menu";

// The bus name and item id of the tray menu's item `label`; none while no
// client of the bus shows it.
std::optional<std::pair<std::string, int>> tray_item(const SessionBus& bus, const std::string& label) {
  const std::string names =
      bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", {});
  // Unique names stand as ':1.5' in the answer; an item as <(3, {'label': <'Quit'>}, ...)>.
  const std::string item = ", {'label': <'" + label + "'>}";
  for (std::size_t at = names.find("':"); at != std::string::npos; at = names.find("':", at + 1)) {
    const std::string name = names.substr(at + 1, names.find('\'', at + 1) - at - 1);
    const std::string layout =
        bus.call(name, TRAY_MENU_PATH, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
    const std::size_t found = layout.find(item);
    const std::size_t open = found == std::string::npos ? found : layout.rfind("<(", found);
    if (open != std::string::npos)
      return std::make_pair(name, std::stoi(layout.substr(open + 2, found - open - 2)));
  }
  return std::nullopt;
}

class ShellProcess : public ::testing::Test {
 protected:
  ShellProcess() {
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    shell_ = engine.launcher().parent_path() / "corvel";
    std::filesystem::create_hard_link(CORVEL_SHELL_BINARY, shell_);
    std::filesystem::create_directories(engine.folder() / "stale");
    stale_ = engine.folder() / "stale" / "corvel-host";
    std::filesystem::create_hard_link(engine.program(), stale_);
  }

  // The shell in a process namespace of its own, after `before` has run
  // there; with `status`, its exit status is written into that file. With
  // `linger`, the namespace outlives the shell, and so does every process
  // that the shell leaves behind.
  std::unique_ptr<Child> start_shell(const std::string& before, const std::vector<std::string>& args = {},
                                     const std::filesystem::path& status = {}, bool linger = false) {
    std::string script = before + (status.empty() ? "exec " : "") + shell_.string();
    for (const std::string& arg : args) script += " " + arg;
    if (!status.empty()) script += "; echo $? >" + status.string();
    if (linger) script += "; exec sleep 600";
    auto child =
        Child::start("/usr/sbin/ip", {"netns", "exec", engine.net_namespace(), "unshare", "--pid", "--fork",
                                      "--kill-child", "--mount-proc", "/bin/sh", "-c", script});
    EXPECT_TRUE(child.has_value());
    return child ? std::move(*child) : nullptr;
  }

  std::filesystem::path engine_log() const { return engine.config_home() / "Corvel" / "engine.log"; }

  // The shell's long-running engine runs alone. It is told from the page's
  // one-shot identity run, which is a running engine too, by its log.
  bool held_engine_started() const {
    return test::eventually(
               [&] {
                 return corvel::test::read_file(engine_log()).find("Corvel pairing") != std::string::npos;
               },
               60s) &&
           engine.wait_for_running(1, 60s) == 1;
  }

  // The shell's window "main" is mapped on the test's desktop (reached from
  // the namespace it serves).
  bool window_shown() const {
    auto found = run_captured(
        "/usr/sbin/ip", engine.inside({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Corvel$"}));
    return found && !found->out.empty();
  }

  // The shell's process, as seen from the test.
  pid_t shell_pid() const {
    const auto found = test::processes_running(shell_);
    EXPECT_EQ(found.size(), 1U);
    return found.empty() ? 0 : static_cast<pid_t>(found.front());
  }

  // From now on the shell starts from a folder of its own, beside an engine
  // file made of `script`.
  void use_engine_script(const std::string& script) {
    const auto folder = engine.folder() / "scripted";
    std::filesystem::create_directories(folder);
    shell_ = folder / "corvel";
    std::filesystem::create_hard_link(CORVEL_SHELL_BINARY, shell_);
    const auto file = folder / "corvel-host";
    std::ofstream(file) << "#!/bin/sh\n" << script;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  test::EngineBeside engine;  // and its desktop, where the shell's window opens too
  std::filesystem::path shell_;
  std::filesystem::path stale_;
};

TEST_F(ShellProcess, EndsAStaleEngineThenRunsOneOfItsOwn) {
  // An engine started by hand holds the single-instance lock before the shell starts.
  const auto stale_out = engine.folder() / "stale.out";
  auto shell =
      start_shell(stale_.string() + " --no-tray >" + stale_out.string() + " 2>&1 & " +
                  "while ! grep -q 'Corvel pairing' " + stale_out.string() + "; do sleep 0.05; done; ");
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(test::eventually([&] { return test::processes_running(stale_).empty(); }, 30s));
  // The page boots: one engine of the shell's own, which stays.
  EXPECT_TRUE(held_engine_started());
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(engine.running().size(), 1U);
  (void)shell->terminate();
}

TEST_F(ShellProcess, SecondStartHandsOverAndEnds) {
  // Each round starts from a first shell whose window is hidden.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--minimized"}, {}}) {
    std::filesystem::remove(engine_log());
    auto first = start_shell("", {"--minimized"});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(held_engine_started());
    EXPECT_FALSE(window_shown());
    const auto status = engine.folder() / "second.status";
    std::filesystem::remove(status);
    auto second = start_shell("", args, status);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->wait_for_exit(20000));
    EXPECT_EQ(corvel::test::read_file(status), "0\n");
    // Even a second start with the switch brings the first one's window up.
    EXPECT_TRUE(test::eventually([&] { return window_shown(); }, 30s));
    EXPECT_FALSE(first->wait_for_exit(100));
    EXPECT_EQ(engine.running().size(), 1U);
    (void)first->terminate();
    EXPECT_TRUE(first->wait_for_exit(20000));
    EXPECT_TRUE(test::eventually([&] { return !window_shown(); }, 10s));
    // Its engine goes with its process namespace; the next round counts only its own.
    EXPECT_EQ(engine.wait_for_running(0, 20s), 0U);
  }
}

TEST_F(ShellProcess, TerminationEndsItsEngineAndExitsWithZero) {
  const auto status = engine.folder() / "shell.status";
  auto shell = start_shell("", {}, status, true);
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(held_engine_started());
  ASSERT_EQ(::kill(shell_pid(), SIGTERM), 0);
  EXPECT_TRUE(test::eventually([&] { return corvel::test::read_file(status) == "0\n"; }, 30s))
      << corvel::test::read_file(status);
  // Its namespace lives on: the engine is gone because the shell ended it.
  EXPECT_EQ(engine.wait_for_running(0, 10s), 0U);
  (void)shell->terminate();
}

TEST_F(ShellProcess, QuitFromTheTrayEndsItsEngineAndExitsWithZero) {
  SessionBus bus(engine.folder());
  const auto status = engine.folder() / "shell.status";
  auto shell = start_shell("DBUS_SESSION_BUS_ADDRESS=" + bus.address() + " ", {}, status, true);
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(held_engine_started());
  // The panel's click on "Quit (stop sharing)".
  std::optional<std::pair<std::string, int>> quit;
  ASSERT_TRUE(
      test::eventually([&] { return (quit = tray_item(bus, "Quit (stop sharing)")).has_value(); }, 30s));
  bus.call(quit->first, TRAY_MENU_PATH, "com.canonical.dbusmenu.Event",
           {std::to_string(quit->second), "clicked", "<0>", "0"});
  EXPECT_TRUE(test::eventually([&] { return corvel::test::read_file(status) == "0\n"; }, 30s))
      << corvel::test::read_file(status);
  EXPECT_EQ(engine.wait_for_running(0, 10s), 0U);
  (void)shell->terminate();
}

TEST_F(ShellProcess, TerminationEndsAHangingIdentityRunAfterItsBound) {
  // The page's first identity read never ends by itself.
  const auto hung = engine.folder() / "hung-run";
  std::filesystem::create_hard_link("/bin/sleep", hung);
  use_engine_script("case \"$1\" in --print-identity) exec " + hung.string() + " 600 ;; esac\nexec " +
                    engine.launcher().string() + " \"$@\"\n");
  const auto status = engine.folder() / "shell.status";
  auto shell = start_shell("", {}, status, true);
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(test::eventually([&] { return test::processes_running(hung).size() == 1; }, 60s));
  ASSERT_EQ(::kill(shell_pid(), SIGTERM), 0);
  EXPECT_TRUE(test::eventually([&] { return corvel::test::read_file(status) == "0\n"; }, 30s))
      << corvel::test::read_file(status);
  EXPECT_TRUE(test::processes_running(hung).empty());
  (void)shell->terminate();
}

}  // namespace
}  // namespace corvel::shell

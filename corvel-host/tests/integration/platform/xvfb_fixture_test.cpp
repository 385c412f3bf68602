#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/xvfb.h"
#include "test/linux/xvfb_command.h"

namespace corvel::test {
namespace {

TEST(XvfbFixture, OffersTwoMonitorsPrimaryFirst) {
  Xvfb x;
  ChildOptions env;
  env.env["DISPLAY"] = x.display();
  CommandResult r = run_command({"xrandr", "--listmonitors"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Monitors: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("*A"), std::string::npos) << r.out;
}

TEST(XvfbFixture, InANamespaceOffersTwoMonitorsThere) {
  NetNamespace ns;
  Xvfb x(ns);
  ChildOptions env;
  env.env["DISPLAY"] = x.display();
  CommandResult r = run_command(ns.wrap({"xrandr", "--listmonitors"}), env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Monitors: 2"), std::string::npos) << r.out;
}

// The socket folder outside the test (the test process has one of its own).
std::filesystem::path shared_socket_folder() {
  return "/proc/" + std::to_string(::getppid()) + "/root/tmp/.X11-unix";
}

// The inodes of the shared socket folder's entries, by name.
std::map<std::string, ino_t> shared_socket_files() {
  std::map<std::string, ino_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(shared_socket_folder(), ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0) found[entry.path().filename().string()] = st.st_ino;
  }
  return found;
}

std::optional<ino_t> socket_file(const std::map<std::string, ino_t>& files, const std::string& display) {
  const auto it = files.find("X" + display.substr(1));
  if (it == files.end()) return std::nullopt;
  return it->second;
}

// The screen size a client of `display` sees, run after the words `prefix`;
// empty if it reaches no server.
std::string screen_seen(std::vector<std::string> prefix, const std::string& display) {
  for (const char* word : {"timeout", "10", "xrandr", "-d"}) prefix.emplace_back(word);
  prefix.push_back(display);
  prefix.emplace_back("--current");
  ChildOptions quiet;
  quiet.capture_stderr = true;
  CommandResult r = run_command(prefix, quiet);
  const auto at = r.out.find("current ");
  if (r.exit_code != 0 || at == std::string::npos) return "";
  return r.out.substr(at + 8, r.out.find(',', at) - at - 8);
}

// A server started in a fresh network namespace picks its number there (often
// one a server outside already uses). Neither server may create or replace
// the shared socket file of its number, and no client may reach a server of
// another namespace through such a file.
TEST(XvfbFixture, KeepsItsSocketToItsOwnNamespace) {
  const auto before = shared_socket_files();
  NetNamespace ns;
  // Sizes no other test's server has: tests running beside this one keep
  // servers of their own under the same numbers.
  Xvfb outside(false, 808, 600);
  Xvfb inside(ns, false, 656, 472);
  const std::vector<std::string> in_ns = {"ip", "netns", "exec", ns.name()};

  EXPECT_EQ(screen_seen({}, outside.display()), "808 x 600");
  EXPECT_EQ(screen_seen(in_ns, inside.display()), "656 x 472");
  EXPECT_NE(screen_seen(in_ns, outside.display()), "808 x 600") << "reached through a shared socket file";
  if (inside.display() != outside.display()) {
    EXPECT_NE(screen_seen({}, inside.display()), "656 x 472") << "reached through a shared socket file";
  }
  const auto during = shared_socket_files();
  EXPECT_EQ(socket_file(during, outside.display()), socket_file(before, outside.display()))
      << outside.display();
  EXPECT_EQ(socket_file(during, inside.display()), socket_file(before, inside.display())) << inside.display();
}

// Runs `argv` in the network and mount namespaces of the process that started
// the test, where an X server plays someone else's desktop.
std::vector<std::string> outside(std::vector<std::string> argv) {
  std::vector<std::string> out = {"nsenter", "--target", std::to_string(::getppid()), "--net", "--mount"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// Once a test's server has gone, its display number leads nowhere, even with
// another server listening at that number outside the test: a desktop that
// already has it, or else one started here.
TEST(XvfbFixture, ALostDisplayNeverLeadsToAServerOutside) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string display = Xvfb(false, 640, 480).display();
    std::unique_ptr<ChildProcess> foreign;
    std::error_code ec;
    if (!std::filesystem::exists(shared_socket_folder() / ("X" + display.substr(1)), ec)) {
      ChildOptions quiet;
      quiet.capture_stdout = true;
      quiet.capture_stderr = true;
      // Listening in the network namespace outside (its abstract socket), with
      // its socket file in a folder of its own: the machine's shared folder,
      // which other tests compare, stays as it was.
      foreign = std::make_unique<ChildProcess>(
          std::vector<std::string>{"nsenter", "--target", std::to_string(::getppid()), "--net", "unshare",
                                   "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   xvfb_folders_of_its_own() + " && exec Xvfb " + display +
                                       " -displayfd 1 -nolisten tcp -screen 0 720x400x24"},
          quiet);
      // Another test may take the freed number first: then try again.
      if (foreign->read_line(10000) != display.substr(1)) continue;
      EXPECT_EQ(screen_seen(outside({}), display), "720 x 400");
    }
    EXPECT_EQ(screen_seen({}, display), "") << "reached a server outside at " << display;
    if (foreign) {
      foreign->kill_now(SIGTERM);  // lets it remove its socket file and lock
      EXPECT_TRUE(foreign->wait(10000).has_value());
    }
    return;
  }
  FAIL() << "no display number stayed free long enough";
}

}  // namespace
}  // namespace corvel::test

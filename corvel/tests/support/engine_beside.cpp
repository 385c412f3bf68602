#include "support/engine_beside.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "test/files.h"

namespace corvel::shell::test {
namespace {

void must_run(const std::vector<std::string>& argv) {
  auto result = run_captured(argv.front(), {argv.begin() + 1, argv.end()});
  if (!result) throw std::runtime_error(argv.front() + ": " + result.error().message);
}

bool is_live(const std::string& pid) {
  const std::string stat = corvel::test::read_file("/proc/" + pid + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

}  // namespace

std::vector<long> processes_running(const std::filesystem::path& program) {
  std::vector<long> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
    if (!link_ec && exe == program && is_live(name)) found.push_back(std::stol(name));
  }
  return found;
}

NetNamespace::NetNamespace() {
  static std::atomic<int> counter{0};
  name_ = "corvel-shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  must_run({"/usr/sbin/ip", "netns", "add", name_});
  must_run({"/usr/sbin/ip", "netns", "exec", name_, "/usr/sbin/ip", "link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() { (void)run_captured("/usr/sbin/ip", {"netns", "delete", name_}); }

EngineBeside::EngineBeside() {
  // A link of the built engine of this test's own, so that its processes are
  // told apart from every other engine on the machine.
  std::filesystem::create_directories(temp_.path() / "engine");
  program_ = temp_.path() / "engine" / "corvel-host";
  std::error_code ec;
  std::filesystem::create_hard_link(CORVEL_HOST_BINARY, program_, ec);
  if (ec) std::filesystem::copy_file(CORVEL_HOST_BINARY, program_);

  launcher_ = temp_.write("bin/corvel-host", "#!/bin/sh\nexec /usr/sbin/ip netns exec " + network_.name() +
                                                 " " + program_.string() + " \"$@\"\n");
  std::filesystem::permissions(launcher_, std::filesystem::perms::owner_all);

  for (const char* sub : {"config", "data", "home", "runtime"})
    std::filesystem::create_directories(temp_.path() / sub);
  std::filesystem::permissions(temp_.path() / "runtime", std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (temp_.path() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
  setenv("HOME", (temp_.path() / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (temp_.path() / "runtime").c_str(), 1);
  setenv("DISPLAY", desktop_.display().c_str(), 1);
  setenv("CORVEL_SITE_ORIGIN", "https://site.example", 1);
  // Nothing answers there: the engine's signaling client just retries.
  setenv("CORVEL_SIGNALING_URL", "wss://127.0.0.1:9/", 1);
}

EngineBeside::~EngineBeside() {
  for (long pid : running()) ::kill(static_cast<pid_t>(pid), SIGKILL);
  eventually([&] { return running().empty(); }, std::chrono::seconds(5));
}

std::vector<std::string> EngineBeside::inside(const std::vector<std::string>& argv) const {
  std::vector<std::string> args = {"netns", "exec", network_.name()};
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

std::vector<long> EngineBeside::running() const { return processes_running(program_); }

std::size_t EngineBeside::wait_for_running(std::size_t count, std::chrono::milliseconds limit) const {
  std::size_t seen = 0;
  eventually(
      [&] {
        seen = running().size();
        return seen == count;
      },
      limit);
  return seen;
}

}  // namespace corvel::shell::test

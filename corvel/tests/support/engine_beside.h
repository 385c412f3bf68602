// The real engine for the shell's tests: a private copy of the built engine
// program, run through a launcher inside a private network namespace (its
// fixed ports and single-instance lock meet nothing else), with private user
// folders for everything the test process and its children write, and a
// private X server as its desktop (without one the engine ends at start),
// in the same namespace: every X client of the test runs there.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/xvfb.h"
#include "test/temp_folder.h"

namespace corvel::shell::test {

// A network namespace of its own ("ip netns"), with its loopback up.
class NetNamespace {
 public:
  NetNamespace();
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class EngineBeside {
 public:
  EngineBeside();
  ~EngineBeside();
  EngineBeside(const EngineBeside&) = delete;
  EngineBeside& operator=(const EngineBeside&) = delete;

  // The program the shell starts as its engine.
  const std::filesystem::path& launcher() const { return launcher_; }
  // The engine program as it runs (what its processes execute).
  const std::filesystem::path& program() const { return program_; }
  const std::filesystem::path& folder() const { return temp_.path(); }
  std::filesystem::path config_home() const { return temp_.path() / "config"; }
  const std::string& net_namespace() const { return network_.name(); }
  const std::string& display() const { return desktop_.display(); }
  // `argv` as run inside the namespace, as arguments of /usr/sbin/ip.
  std::vector<std::string> inside(const std::vector<std::string>& argv) const;

  // Live (not ended) processes running program().
  std::vector<long> running() const;
  // Waits until exactly `count` are running; gives the last count seen.
  std::size_t wait_for_running(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  corvel::test::TempFolder temp_;
  NetNamespace network_;
  Xvfb desktop_{network_.name()};
  std::filesystem::path program_;
  std::filesystem::path launcher_;
};

// Live processes whose executable is `program`.
std::vector<long> processes_running(const std::filesystem::path& program);

}  // namespace corvel::shell::test

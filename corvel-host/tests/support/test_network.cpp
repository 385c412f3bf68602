#include "support/test_network.h"

#include <sched.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace corvel::test {

void enter_test_network() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    if (unshare(CLONE_NEWNET) != 0) {
      failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", "cvt0", "type", "veth", "peer", "name", "cvt1"},
        {"ip", "addr", "add", "10.77.0.1/24", "dev", "cvt0"},
        {"ip", "addr", "add", "10.77.0.2/24", "dev", "cvt1"},
        {"ip", "link", "set", "cvt0", "up"},
        {"ip", "link", "set", "cvt1", "up"},
        {"ip", "route", "add", "default", "via", "10.77.0.2", "dev", "cvt0"},
        // Both ends belong to this namespace: let them talk to each other.
        {"sysctl", "-q", "-w", "net.ipv4.conf.all.accept_local=1", "net.ipv4.conf.all.rp_filter=0",
         "net.ipv4.conf.default.rp_filter=0", "net.ipv4.conf.cvt0.rp_filter=0",
         "net.ipv4.conf.cvt1.rp_filter=0"},
    };
    ChildOptions quiet;
    quiet.capture_stdout = true;
    quiet.capture_stderr = true;
    for (const auto& step : steps) {
      const CommandResult r = run_command(step, quiet);
      if (r.exit_code != 0) {
        failure = step[0] + " " + step[1] + " failed: " + r.err;
        return;
      }
    }
  });
  ASSERT_TRUE(failure.empty()) << failure;
}

}  // namespace corvel::test

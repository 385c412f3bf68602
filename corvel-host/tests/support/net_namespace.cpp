#include "support/net_namespace.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "support/child_process.h"

namespace corvel::test {

NetNamespace::NetNamespace() {
  static std::atomic<int> counter{0};
  name_ = "corvel-t" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (run_command({"ip", "netns", "add", name_}).exit_code != 0) {
    throw std::runtime_error("ip netns add failed (tests need root)");
  }
  run_command({"ip", "netns", "exec", name_, "ip", "link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() { run_command({"ip", "netns", "delete", name_}); }

std::vector<std::string> NetNamespace::wrap(const std::vector<std::string>& argv) const {
  std::vector<std::string> out = {"ip", "netns", "exec", name_};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace corvel::test

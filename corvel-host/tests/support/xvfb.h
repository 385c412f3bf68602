// A private X server for one test: Xvfb on a free display with two RandR
// monitors, "A" (primary) 1920x1080 at (0,0) and "B" 1280x1024 at (1920,0).
// Its clients reach it through its abstract socket, so they run in its
// network namespace; test/linux/xvfb_command.h keeps them from any other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/net_namespace.h"

namespace corvel::test {

class Xvfb {
 public:
  // Starts the server in the caller's network namespace; `two_monitors` false
  // leaves the one plain screen.
  explicit Xvfb(bool two_monitors = true, int width = 3200, int height = 1080);
  // The same, inside `network`: for clients that run there.
  explicit Xvfb(const NetNamespace& network, bool two_monitors = true, int width = 3200, int height = 1080);
  const std::string& display() const { return display_; }  // e.g. ":12"

 private:
  void start(bool two_monitors, int width, int height);
  // `argv` as run in the server's network namespace.
  std::vector<std::string> beside(std::vector<std::string> argv) const;

  std::string net_namespace_;  // empty: the caller's own
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

}  // namespace corvel::test

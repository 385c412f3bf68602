// A private X server for one test: Xvfb on a free display with two RandR
// monitors, "A" (primary) 1920x1080 at (0,0) and "B" 1280x1024 at (1920,0).
//
// A display number names two sockets: an abstract one, seen only inside the
// network namespace the server runs in, and the file /tmp/.X11-unix/X<n>,
// seen by every namespace. A server in another namespace takes the same
// number and replaces that file, so the file could lead a client to another
// test's desktop. The server therefore keeps its file to itself (in a socket
// folder of its own), and its clients reach it only through the abstract
// socket: they run in its network namespace.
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

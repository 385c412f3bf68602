// A private X server for one test, on a display it picks itself.
//
// A display number names two sockets: an abstract one, seen only inside the
// network namespace the server runs in, and the file /tmp/.X11-unix/X<n>,
// seen by every namespace. A server in another namespace takes the same number
// and replaces that file, so the file would lead a client to another test's
// desktop. The server therefore keeps its file to itself, and its clients
// reach it only through the abstract socket: they run in its namespace.
#pragma once

#include <memory>
#include <string>

#include "platform/process.h"
#include "test/temp_folder.h"

namespace corvel::shell::test {

class Xvfb {
 public:
  // In the named network namespace ("ip netns"); empty: in the caller's own.
  explicit Xvfb(const std::string& net_namespace = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  corvel::test::TempFolder temp_;
  std::unique_ptr<Child> server_;
  std::string display_;
};

}  // namespace corvel::shell::test

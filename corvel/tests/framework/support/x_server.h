// A private X server (Xvfb on a display it picks) for the tests of one
// process, reached only from the network namespace of that process.
#pragma once

#include <glib.h>

#include <string>

namespace corvel::shell::test {

class XServer {
 public:
  XServer(int width, int height);  // aborts the test run when Xvfb cannot start
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  GPid pid_ = 0;
  std::string display_;
};

}  // namespace corvel::shell::test

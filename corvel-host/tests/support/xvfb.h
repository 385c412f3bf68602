// A private X server for one test: Xvfb on a free display with two RandR
// monitors, "A" (primary) 1920x1080 at (0,0) and "B" 1280x1024 at (1920,0).
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace corvel::test {

class Xvfb {
 public:
  // Starts the server; `two_monitors` false leaves the one plain screen.
  explicit Xvfb(bool two_monitors = true, int width = 3200, int height = 1080);
  const std::string& display() const { return display_; }  // e.g. ":12"

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

}  // namespace corvel::test

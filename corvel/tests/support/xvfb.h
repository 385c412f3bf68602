// A private X server for one test, on a display it picks itself.
#pragma once

#include <memory>
#include <string>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace corvel::shell::test {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  TempFolder temp_;
  std::unique_ptr<Child> server_;
  std::string display_;
};

}  // namespace corvel::shell::test

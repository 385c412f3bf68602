// The start-at-login service: the login entry shared with the engine, here
// written to start the shell with its launch arguments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace corvel::shell {

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;

  // The service for this program, started at login with `launch_args`.
  static std::unique_ptr<StartAtLogin> create(std::vector<std::string> launch_args);

  // Writes the entry (the program's path and the launch arguments) and marks
  // it approved. Error: the system's text.
  virtual Result<void> enable() = 0;
  // Deletes the entry, whichever program wrote it. Error: the system's text,
  // also when there is no entry.
  virtual Result<void> disable() = 0;
  // True when the entry exists and the user has not switched it off in the
  // desktop's start-up list. Error: the system's text.
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace corvel::shell

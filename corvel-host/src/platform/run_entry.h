// The per-user start-at-login entry named "Corvel".
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace corvel {

class RunEntry {
 public:
  virtual ~RunEntry() = default;
  // Whether the entry exists now (whatever it holds); every failure counts as false.
  virtual bool exists() = 0;
  // Writes the entry with `command` (the command line started at login); error on failure.
  virtual Result<void> write(const std::string& command) = 0;
  // Removes the entry; a missing entry is no error. Error only when the
  // entry's container cannot be opened.
  virtual Result<void> remove() = 0;

  static std::unique_ptr<RunEntry> create();
};

}  // namespace corvel

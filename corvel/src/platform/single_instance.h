// The single-instance guard: the first start of the shell holds it; a later
// start hands its arguments and working folder to the first one and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace corvel::shell {

struct SecondStart {
  std::vector<std::string> args;
  std::string working_folder;
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Takes the guard named `key` for this process; none when another process
  // holds it, after `start` has been handed to that process. Error: the guard
  // could not be set up.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& key, const SecondStart& start);

  // From now on, each later start reaches `on_second_start`, called on the
  // guard's own thread.
  virtual void listen(std::function<void(SecondStart)> on_second_start) = 0;
};

// What acquire() answers to a later start: no guard, the first start has it.
inline bool handed_over(const Result<std::unique_ptr<SingleInstance>>& guard) {
  return guard && *guard == nullptr;
}

}  // namespace corvel::shell

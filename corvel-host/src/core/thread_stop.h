// A broken invariant stops the thread it happens on, with a message on
// standard error; on the main thread that ends the process with exit code 101.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace corvel {

inline constexpr int STOP_EXIT_CODE = 101;

class ThreadStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stops the calling thread: "what" alone, or "what: detail".
[[noreturn]] void stop_thread(std::string_view what, std::string_view detail = {});

// Starts a detached thread that runs `body` and reports a stop on standard
// error instead of ending the process. `name` (at most 15 bytes) may be empty.
Result<void> spawn_thread(std::string name, std::function<void()> body);

// Runs the main routine: a stop there prints its message and gives 101.
int run_main_routine(const std::function<int()>& routine);

}  // namespace corvel

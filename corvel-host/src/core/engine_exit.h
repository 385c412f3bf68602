// The one way the long-running engine ends: the tray's Quit and a request
// from outside (a termination signal) both lead here.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace corvel {

class ExitRequest {
 public:
  // Any thread, any number of times; the first call counts.
  void request();
  // Blocks until the request has come.
  void wait();
  // `wake` runs once when the request comes, or at once when it came
  // already. After set_waker({}) returns, no earlier waker is running or
  // will run, so what it points at may go.
  void set_waker(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::condition_variable requested_cv_;
  std::function<void()> wake_;
  bool requested_ = false;
};

// Writes out what standard output and standard error hold and ends the
// process with `code` at once: static objects are not destroyed, because
// the engine's other threads are still using them.
[[noreturn]] void end_process(int code);

}  // namespace corvel

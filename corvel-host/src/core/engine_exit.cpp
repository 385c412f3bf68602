#include "core/engine_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace corvel {

void ExitRequest::request() {
  std::lock_guard lock(mutex_);
  if (requested_) return;
  requested_ = true;
  requested_cv_.notify_all();
  if (wake_) std::exchange(wake_, nullptr)();
}

void ExitRequest::wait() {
  std::unique_lock lock(mutex_);
  requested_cv_.wait(lock, [this] { return requested_; });
}

void ExitRequest::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (requested_ && wake) {
    wake();
    return;
  }
  wake_ = std::move(wake);
}

void end_process(int code) {
  // Every line is written whole by one call, so a flush never cuts one.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // The quick end skips the leak check that would run at a normal exit.
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace corvel

// SIGTERM and SIGINT are blocked in every thread and taken by one waiting
// thread, so they never interrupt a loop in the middle of its work.
#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "platform/termination.h"
#include "platform/thread_name.h"

namespace corvel {

Result<void> watch_termination_requests(std::function<void()> on_request) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Threads started later inherit the mask.
  if (int e = pthread_sigmask(SIG_BLOCK, &signals, nullptr); e != 0) {
    return fail("signal mask: " + std::generic_category().message(e));
  }
  try {
    std::thread([signals, on_request = std::move(on_request)] {
      set_current_thread_name("signal-wait");
      for (;;) {
        int taken = 0;
        if (sigwait(&signals, &taken) == 0) on_request();
      }
    }).detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return fail(std::string("signal thread: ") + e.what());
  }
  return {};
}

}  // namespace corvel

#include "core/thread_stop.h"

#include <system_error>
#include <thread>

#include "core/output.h"
#include "core/thread_body.h"
#include "platform/thread_name.h"

namespace corvel {

void stop_thread(std::string_view what, std::string_view detail) {
  std::string message(what);
  if (!detail.empty()) {
    message += ": ";
    message += detail;
  }
  throw ThreadStop(message);
}

Result<void> spawn_thread(std::string name, std::function<void()> body) {
  try {
    std::thread thread([name, body = std::move(body)] {
      if (!name.empty()) set_current_thread_name(name);
      run_thread_body(name, body);
    });
    thread.detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

// Any exception, not only a stop, ends the main thread this way.
int run_main_routine(const std::function<int()>& routine) {
  try {
    return routine();
  } catch (...) {
    print_error_line(exception_text(std::current_exception()));
    return STOP_EXIT_CODE;
  }
}

}  // namespace corvel

#include "core/thread_stop.h"

#include <system_error>
#include <thread>

#include "core/output.h"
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
      try {
        body();
      } catch (const ThreadStop& stop) {
        print_error_line(stop.what());
      }
    });
    thread.detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

int run_main_routine(const std::function<int()>& routine) {
  try {
    return routine();
  } catch (const ThreadStop& stop) {
    print_error_line(stop.what());
    return STOP_EXIT_CODE;
  }
}

}  // namespace corvel

#include "core/thread_body.h"

#include "core/output.h"
#include "core/thread_stop.h"

namespace corvel {

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void run_thread_body(std::string_view name, const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const ThreadStop& stop) {
    print_error_line(stop.what());
  } catch (...) {
    // Not a stop of its own: say which thread it ended.
    std::string line = name.empty() ? std::string("thread") : std::string(name) + " thread";
    line += " stopped: ";
    line += exception_text(std::current_exception());
    print_error_line(line);
  }
}

}  // namespace corvel

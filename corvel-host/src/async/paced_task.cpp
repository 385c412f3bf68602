#include "async/paced_task.h"

#include <memory>

namespace corvel {
namespace {

struct PacedTask : std::enable_shared_from_this<PacedTask> {
  PacedTask(boost::asio::any_io_executor ex, TaskPass p, TaskFailure e)
      : timer(std::move(ex)), pass(std::move(p)), end(std::move(e)) {}

  void step() {
    TaskPause pause;
    try {
      pause = pass();
    } catch (...) {
      return end(std::current_exception());
    }
    if (!pause) return;  // the last reference goes with this call
    if (pause->count() == 0) {
      boost::asio::post(timer.get_executor(), [self = shared_from_this()] { self->step(); });
      return;
    }
    timer.expires_after(*pause);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->step(); });
  }

  boost::asio::steady_timer timer;
  TaskPass pass;
  TaskFailure end;
};

}  // namespace

void run_paced(boost::asio::any_io_executor executor, TaskPass pass, TaskFailure end) {
  auto task = std::make_shared<PacedTask>(executor, std::move(pass), std::move(end));
  boost::asio::post(executor, [task] { task->step(); });
}

}  // namespace corvel

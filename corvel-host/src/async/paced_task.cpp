#include "async/paced_task.h"

#include <memory>

namespace corvel {
namespace {

struct PacedTask : std::enable_shared_from_this<PacedTask> {
  PacedTask(boost::asio::any_io_executor ex, TaskPass p, TaskFailure e)
      : strand(boost::asio::make_strand(std::move(ex))), timer(strand), pass(std::move(p)),
        end(std::move(e)) {}

  void step() {
    TaskPause pause;
    try {
      pause = pass();
    } catch (...) {
      return end(std::current_exception());
    }
    if (!pause) return;  // the last reference goes with this call
    if (pause->count() == 0) {
      boost::asio::post(strand, [self = shared_from_this()] { self->step(); });
      return;
    }
    timer.expires_after(*pause);
    // A cancelled wait is a wake: the pass runs now.
    timer.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->step(); });
  }

  boost::asio::strand<boost::asio::any_io_executor> strand;
  boost::asio::steady_timer timer;  // on the strand, like every step and wake
  TaskPass pass;
  TaskFailure end;
};

}  // namespace

TaskWake run_paced(boost::asio::any_io_executor executor, TaskPass pass, TaskFailure end) {
  auto task = std::make_shared<PacedTask>(std::move(executor), std::move(pass), std::move(end));
  boost::asio::post(task->strand, [task] { task->step(); });
  return [weak = std::weak_ptr<PacedTask>(task)] {
    std::shared_ptr<PacedTask> held = weak.lock();
    if (!held) return false;
    // The task may end before this returns, leaving `held` its last
    // reference: that goes to the strand, so the task dies there and never on
    // the waking thread.
    const auto strand = held->strand;
    boost::asio::post(strand, [held = std::move(held)] { held->timer.cancel(); });
    return true;
  };
}

}  // namespace corvel

#include "engine/serial_tasks.h"

#include <optional>

namespace corvel::shell {

void SerialTasks::spawn(Task task) {
  {
    std::lock_guard guard(queue_->lock);
    if (queue_->running) {
      queue_->waiting.push_back(std::move(task));
      return;
    }
    queue_->running = true;
  }
  run(runtime_, queue_, std::move(task));
}

void SerialTasks::run(ShellRuntime& runtime, std::shared_ptr<Queue> queue, Task task) {
  runtime.spawn([&runtime, queue = std::move(queue), task = std::move(task)]() -> asio::awaitable<void> {
    co_await task();
    std::optional<Task> next;
    {
      std::lock_guard guard(queue->lock);
      if (queue->waiting.empty()) {
        queue->running = false;
      } else {
        next = std::move(queue->waiting.front());
        queue->waiting.pop_front();
      }
    }
    if (next) run(runtime, queue, std::move(*next));
  });
}

}  // namespace corvel::shell

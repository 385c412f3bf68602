// Tasks on the shell's runtime that run one at a time, in the order they were
// handed in.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/runtime.h"

namespace corvel::shell {

class SerialTasks {
 public:
  using Task = std::function<asio::awaitable<void>()>;

  explicit SerialTasks(ShellRuntime& runtime) : runtime_(runtime), queue_(std::make_shared<Queue>()) {}

  // Runs `task` on the runtime once every task handed in before it has ended;
  // nobody waits for it.
  void spawn(Task task);

 private:
  struct Queue {
    std::mutex lock;
    std::deque<Task> waiting;
    bool running = false;
  };

  static void run(ShellRuntime& runtime, std::shared_ptr<Queue> queue, Task task);

  ShellRuntime& runtime_;
  std::shared_ptr<Queue> queue_;  // shared with the tasks under way
};

}  // namespace corvel::shell

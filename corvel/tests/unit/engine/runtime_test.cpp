// The runtime's blocking work: it owns the callable for the whole wait (run
// under AddressSanitizer), runs it off the worker that awaits it, and turns an
// abnormal end into its text.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/runtime.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

struct Awaited {
  Result<std::string> answer = fail("not answered");
  std::thread::id worker;
  std::thread::id blocking;
};

Awaited await_blocking(ShellRuntime& runtime, std::function<Result<std::string>(std::thread::id&)> body) {
  std::promise<Awaited> done;
  runtime.spawn([&]() -> asio::awaitable<void> {
    Awaited awaited;
    awaited.worker = std::this_thread::get_id();
    // Heap-owning state in the callable: a copy freed too early shows up under ASan.
    std::vector<std::string> held(8, std::string(64, 'x'));
    std::function<Result<std::string>()> work = [held, body, &awaited]() -> Result<std::string> {
      std::this_thread::sleep_for(20ms);
      auto answer = body(awaited.blocking);
      if (!answer) return answer;
      return *answer + std::to_string(held.size());
    };
    awaited.answer = co_await runtime.run_blocking<std::string>(std::move(work));
    done.set_value(std::move(awaited));
  });
  auto future = done.get_future();
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  return future.get();
}

TEST(ShellRuntime, BlockingWorkAnswersOffTheWorker) {
  ShellRuntime runtime;
  for (int round = 0; round < 20; ++round) {
    Awaited awaited = await_blocking(runtime, [](std::thread::id& where) -> Result<std::string> {
      where = std::this_thread::get_id();
      return std::string("ran ");
    });
    ASSERT_TRUE(awaited.answer.has_value()) << awaited.answer.error().message;
    EXPECT_EQ(*awaited.answer, "ran 8");
    EXPECT_NE(awaited.blocking, awaited.worker);
  }
}

TEST(ShellRuntime, AnAbnormalEndAnswersItsText) {
  ShellRuntime runtime;
  Awaited awaited = await_blocking(
      runtime, [](std::thread::id&) -> Result<std::string> { throw std::runtime_error("pool work broke"); });
  ASSERT_FALSE(awaited.answer.has_value());
  EXPECT_EQ(awaited.answer.error().message, "pool work broke");
}

}  // namespace
}  // namespace corvel::shell

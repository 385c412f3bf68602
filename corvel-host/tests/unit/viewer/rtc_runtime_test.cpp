#include "viewer/rtc_runtime.h"

#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(RtcRuntime, WorkersRunTasksAndBlockingCallsGoToTheirOwnPool) {
  auto runtime = RtcRuntime::create(3);
  ASSERT_TRUE(runtime);
  RtcRuntime& rt = **runtime;
  rt.make_current();
  EXPECT_EQ(current_rtc_runtime(), &rt);
  std::thread runner([&] { rt.run(); });

  // Three tasks that each wait for the others can only finish on three workers.
  std::promise<void> all_started;
  std::atomic<int> started{0};
  std::shared_future<void> go = all_started.get_future().share();
  std::vector<std::future<std::thread::id>> ids;
  for (int i = 0; i < 3; ++i) {
    std::packaged_task<std::thread::id()> task([&] {
      if (++started == 3) all_started.set_value();
      go.wait();
      return std::this_thread::get_id();
    });
    ids.push_back(task.get_future());
    asio::post(rt.io(), std::move(task));
  }
  std::set<std::thread::id> distinct;
  for (auto& id : ids) distinct.insert(id.get());
  EXPECT_EQ(distinct.size(), 3U);

  std::packaged_task<std::thread::id()> blocking([] { return std::this_thread::get_id(); });
  auto blocking_id = blocking.get_future();
  asio::post(rt.blocking_pool(), std::move(blocking));
  EXPECT_EQ(distinct.count(blocking_id.get()), 0U);

  rt.stop();
  runner.join();
  runtime->reset();
  EXPECT_EQ(current_rtc_runtime(), nullptr);
}

}  // namespace
}  // namespace corvel

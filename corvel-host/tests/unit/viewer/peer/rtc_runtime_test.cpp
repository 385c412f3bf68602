#include "viewer/peer/rtc_runtime.h"

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test/eventually.h"

namespace corvel {
namespace {

// This process's threads by name.
std::map<std::string, int> threads_by_name() {
  std::map<std::string, int> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) ++names[name];
  }
  return names;
}

std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

template <class F>
auto run_on(asio::any_io_executor executor, F f) {
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  asio::post(executor, std::move(task));
  return result.get();
}

TEST(RtcRuntime, WorkersBlockingCallsAndClosesEachHaveTheirOwnThreads) {
  auto runtime = RtcRuntime::create({.workers = 3, .blocking_threads = 2, .close_threads = 1});
  ASSERT_TRUE(runtime);
  RtcRuntime& rt = **runtime;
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

  const auto blocking = run_on(rt.blocking_executor(), [] { return std::this_thread::get_id(); });
  EXPECT_EQ(distinct.count(blocking), 0U);
  const auto close = run_on(rt.close_executor(), [] { return std::this_thread::get_id(); });
  EXPECT_EQ(distinct.count(close), 0U);
  EXPECT_NE(close, blocking);
  EXPECT_EQ(run_on(rt.close_executor(), current_thread_name), "peer-close");

  rt.stop();
  runner.join();
}

TEST(RtcRuntime, StartsTheThreadsItIsGivenAndJoinsThemAtItsEnd) {
  auto runtime = RtcRuntime::create({.workers = 4, .blocking_threads = 2, .close_threads = 3});
  ASSERT_TRUE(runtime);
  // Each thread names itself once it runs: wait until every one has.
  std::map<std::string, int> names;
  const auto named = [&] {
    names = threads_by_name();
    return names["rtc-worker"] == 3 && names["rtc-blocking"] == 2 && names["peer-close"] == 3;
  };
  test::eventually(named);
  EXPECT_EQ(names["rtc-worker"], 3);  // the caller of run() is the fourth
  EXPECT_EQ(names["rtc-blocking"], 2);
  EXPECT_EQ(names["peer-close"], 3);
  runtime->reset();
  // A joined thread leaves the kernel's list a moment after its join returns.
  const auto gone = [&] {
    names = threads_by_name();
    return names["rtc-worker"] + names["rtc-blocking"] + names["peer-close"] == 0;
  };
  EXPECT_TRUE(test::eventually(gone, std::chrono::seconds(2)));
  EXPECT_EQ(names["rtc-worker"] + names["rtc-blocking"] + names["peer-close"], 0);
}

}  // namespace
}  // namespace corvel

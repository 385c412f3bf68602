// The shell's single-instance guard on Windows, under Wine.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// What the first start's guard heard, as its own thread reports it.
struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<SecondStart> starts;

  void add(SecondStart start) {
    std::lock_guard guard(lock);
    starts.push_back(std::move(start));
    changed.notify_all();
  }
  std::optional<SecondStart> wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, 5s, [&] { return starts.size() >= count; })) return std::nullopt;
    return starts[count - 1];
  }
};

TEST(WindowsSingleInstance, LaterStartsHandTheirArgumentsOver) {
  auto first = SingleInstance::acquire("corvel-test", {{"corvel.exe"}, "C:\\"});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_NE(*first, nullptr);
  Heard heard;
  (*first)->listen([&](SecondStart start) { heard.add(std::move(start)); });

  const std::vector<SecondStart> later = {
      {{"C:\\Program Files\\Corvel\\corvel.exe", "--minimized"}, "C:\\Users\\user"},
      {{"corvel", "with space", "", "\xC3\xA9"}, "C:\\x y"},
  };
  for (std::size_t i = 0; i < later.size(); ++i) {
    auto second = SingleInstance::acquire("corvel-test", later[i]);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_TRUE(handed_over(second));
    auto got = heard.wait_for(i + 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, later[i].args);
    EXPECT_EQ(got->working_folder, later[i].working_folder);
  }
}

TEST(WindowsSingleInstance, EndedHolderLeavesNoStaleGuardAndKeysAreSeparate) {
  {
    auto first = SingleInstance::acquire("corvel-test", {{"corvel"}, "C:\\"});
    ASSERT_TRUE(first.has_value() && *first != nullptr);
    (*first)->listen([](SecondStart) {});
  }
  auto again = SingleInstance::acquire("corvel-test", {{"corvel"}, "C:\\"});
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_NE(*again, nullptr);
  auto other = SingleInstance::acquire("corvel-test-b", {{"corvel"}, "C:\\"});
  ASSERT_TRUE(other.has_value()) << other.error().message;
  EXPECT_NE(*other, nullptr);
}

}  // namespace
}  // namespace corvel::shell

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/single_instance.h"
#include "support/temp_folder.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// What the first start's guard heard, as its own thread reports it.
struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<SecondStart> starts;

  std::optional<SecondStart> wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, 5s, [&] { return starts.size() >= count; })) return std::nullopt;
    return starts[count - 1];
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1), 0); }
  test::TempFolder runtime_;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirArgumentsOver) {
  auto first = SingleInstance::acquire("corvel-test", {{"corvel"}, "/"});
  ASSERT_TRUE(first.has_value() && *first != nullptr);
  Heard heard;
  (*first)->listen([&](SecondStart start) {
    std::lock_guard guard(heard.lock);
    heard.starts.push_back(std::move(start));
    heard.changed.notify_all();
  });

  const std::vector<SecondStart> later = {
      {{"/opt/corvel/corvel", "--minimized"}, "/home/user"},
      {{"corvel", "with space", "", "\xC3\xA9"}, "/tmp/x y"},
  };
  for (std::size_t i = 0; i < later.size(); ++i) {
    auto second = SingleInstance::acquire("corvel-test", later[i]);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(handed_over(second));
    auto got = heard.wait_for(i + 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, later[i].args);
    EXPECT_EQ(got->working_folder, later[i].working_folder);
  }
}

TEST_F(SingleInstanceTest, EndedHolderLeavesNoStaleGuard) {
  {
    auto first = SingleInstance::acquire("corvel-test", {{"corvel"}, "/"});
    ASSERT_TRUE(first.has_value() && *first != nullptr);
  }
  // A socket file left behind by a crashed holder does not count either.
  runtime_.write("corvel-test.sock", "");
  auto again = SingleInstance::acquire("corvel-test", {{"corvel"}, "/"});
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, nullptr);
}

TEST_F(SingleInstanceTest, KeysAreSeparate) {
  auto one = SingleInstance::acquire("corvel-test-a", {{"corvel"}, "/"});
  auto two = SingleInstance::acquire("corvel-test-b", {{"corvel"}, "/"});
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_NE(*one, nullptr);
  EXPECT_NE(*two, nullptr);
}

}  // namespace
}  // namespace corvel::shell

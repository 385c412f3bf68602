// The hand-over check that the single-instance guard of every back-end passes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace corvel::shell::test {

// What the first start's guard heard, as its own thread reports it.
class HeardStarts {
 public:
  void add(SecondStart start) {
    std::lock_guard guard(lock_);
    starts_.push_back(std::move(start));
    changed_.notify_all();
  }
  std::optional<SecondStart> wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, std::chrono::seconds(5), [&] { return starts_.size() >= count; })) {
      return std::nullopt;
    }
    return starts_[count - 1];
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<SecondStart> starts_;
};

// The first start takes the guard `key` and listens; each of `later` then
// hands over and arrives there unchanged, in order.
inline void expect_later_starts_handed_over(const std::string& key, const SecondStart& first_start,
                                            const std::vector<SecondStart>& later) {
  HeardStarts heard;  // outlives the guard, whose thread reports into it
  auto first = SingleInstance::acquire(key, first_start);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_NE(*first, nullptr);
  (*first)->listen([&](SecondStart start) { heard.add(std::move(start)); });
  for (std::size_t i = 0; i < later.size(); ++i) {
    auto second = SingleInstance::acquire(key, later[i]);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_TRUE(handed_over(second));
    auto got = heard.wait_for(i + 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, later[i].args);
    EXPECT_EQ(got->working_folder, later[i].working_folder);
  }
}

}  // namespace corvel::shell::test

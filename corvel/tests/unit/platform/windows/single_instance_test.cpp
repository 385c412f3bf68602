// The shell's single-instance guard on Windows, under Wine.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include "support/single_instance_cases.h"

namespace corvel::shell {
namespace {

TEST(WindowsSingleInstance, LaterStartsHandTheirArgumentsOver) {
  test::expect_later_starts_handed_over(
      "corvel-test", {{"corvel.exe"}, "C:\\"},
      {
          {{"C:\\Program Files\\Corvel\\corvel.exe", "--minimized"}, "C:\\Users\\user"},
          {{"corvel", "with space", "", "\xC3\xA9"}, "C:\\x y"},
      });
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

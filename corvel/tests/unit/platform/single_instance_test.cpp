#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/single_instance.h"
#include "support/single_instance_cases.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1), 0); }
  corvel::test::TempFolder runtime_;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirArgumentsOver) {
  test::expect_later_starts_handed_over("corvel-test", {{"corvel"}, "/"},
                                        {
                                            {{"/opt/corvel/corvel", "--minimized"}, "/home/user"},
                                            {{"corvel", "with space", "", "\xC3\xA9"}, "/tmp/x y"},
                                        });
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

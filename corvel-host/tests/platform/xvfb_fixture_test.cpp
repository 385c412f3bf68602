#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/xvfb.h"

namespace corvel::test {
namespace {

TEST(XvfbFixture, OffersTwoMonitorsPrimaryFirst) {
  Xvfb x;
  ChildOptions env;
  env.env["DISPLAY"] = x.display();
  CommandResult r = run_command({"xrandr", "--listmonitors"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Monitors: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("*A"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace corvel::test

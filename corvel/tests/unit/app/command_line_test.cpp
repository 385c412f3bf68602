#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace corvel::shell {
namespace {

struct HiddenCase {
  std::vector<std::string> args;
  bool hidden;
};

TEST(StartHidden, OnlyTheExactSwitchHides) {
  const std::vector<HiddenCase> cases = {
      {{"/opt/corvel/corvel"}, false},
      {{"/opt/corvel/corvel", "--minimized"}, true},
      {{"--minimized"}, true},  // the program's own path is scanned too
      {{"corvel", "--Minimized"}, false},
      {{"corvel", "-minimized"}, false},
      {{"corvel", "--minimized=1"}, false},
      {{"corvel", " --minimized"}, false},
      {{"corvel", "x", "--minimized", "y"}, true},
  };
  for (const HiddenCase& c : cases) {
    EXPECT_EQ(start_hidden(c.args), c.hidden) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace corvel::shell

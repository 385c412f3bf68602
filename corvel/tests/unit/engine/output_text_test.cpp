#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output_text.h"

namespace corvel::shell {
namespace {

TEST(SplitLines, LineEndsAndTheLastLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"tail\r", {"tail\r"}},  // no line end: nothing is taken off
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view line : split_lines(c.text)) got.emplace_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

}  // namespace
}  // namespace corvel::shell

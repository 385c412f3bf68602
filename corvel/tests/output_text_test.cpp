#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output_text.h"

namespace corvel::shell {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachIllFormedPart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + FFFD + "b"},
      {"\xC3", FFFD},                                  // truncated at the end
      {"\xE2\x80" "x", FFFD + "x"},                    // truncated inside: one replacement
      {"\xC0\xAF", FFFD + FFFD},                       // overlong form
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},            // surrogate
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
}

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

TEST(TrimUnicodeSpace, BothEndsAnyWhiteSpace) {
  EXPECT_EQ(trim_unicode_space(" \t{x} \r"), "{x}");
  EXPECT_EQ(trim_unicode_space("\xC2\xA0\xE2\x80\x83{x}\xE3\x80\x80"), "{x}");  // no-break, em and ideographic spaces
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B{x}"), "\xE2\x80\x8B{x}");         // zero-width space is no white space
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_unicode_space("\xFF {x}"), "\xFF {x}");
}

}  // namespace
}  // namespace corvel::shell

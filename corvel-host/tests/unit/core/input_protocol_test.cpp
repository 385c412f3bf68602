#include "core/input_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/input_event_text.h"

namespace corvel {
namespace {

using test::describe;

struct LineCase {
  std::string line;
  std::optional<InputEvent> expected;
};

TEST(ParseInputLine, Table) {
  const std::string nbsp = "\xC2\xA0";  // U+00A0
  const std::string ideographic = "\xE3\x80\x80";  // U+3000
  const std::string em_space = "\xE2\x80\x83";  // U+2003
  const std::vector<LineCase> cases = {
      // moves
      {"mr 5 -3", MoveRel{5, -3}},
      {"mr 5 -3 99", MoveRel{5, -3}},
      {"mr 5 -3 junk", MoveRel{5, -3}},
      {"mr 5", std::nullopt},
      {"mr", std::nullopt},
      {"mr  +5\t\t-3", MoveRel{5, -3}},
      {"mr 5" + ideographic + "-3", MoveRel{5, -3}},
      {"mr 5 x", std::nullopt},
      {"ma 2147483647 0", MoveAbs{2147483647, 0}},
      {"ma -2147483648 0", MoveAbs{-2147483647 - 1, 0}},
      {"ma 2147483648 0", std::nullopt},
      {"ma -2147483649 0", std::nullopt},
      {"ma 99999999999999999999999 0", std::nullopt},
      {"ma 00000000000000000000012 0", MoveAbs{12, 0}},
      {"ma - 1", std::nullopt},
      {"ma +-1 0", std::nullopt},
      {"ma ++1 0", std::nullopt},
      {"ma 1.5 0", std::nullopt},
      {"ma \xEF\xBC\x91 0", std::nullopt},  // a full-width digit is not ASCII
      // buttons
      {"  cl  ", ClickLeft{}},
      {"cl anything at all", ClickLeft{}},
      {"CL", std::nullopt},
      {"cr", ClickRight{}},
      {"ld", LeftDown{}},
      {"lu x", LeftUp{}},
      {"cl\tx", std::nullopt},  // a tab does not separate: the command is "cl\tx"
      {"clx", std::nullopt},
      // scroll
      {"s -2", Scroll{-2}},
      {"s  +7 ", Scroll{7}},
      {"s 1 2", std::nullopt},
      {"s", std::nullopt},
      {"s +", std::nullopt},
      {"s -", std::nullopt},
      {"s 2147483648", std::nullopt},
      // text
      {"t  a b ", Text{" a b"}},
      {"t", Text{""}},
      {"t ", Text{""}},
      {"t a\tb", Text{"a\tb"}},
      {"t a" + nbsp + "b" + nbsp, Text{"a" + nbsp + "b"}},
      {"t \xF0\x9F\x98\x80", Text{"\xF0\x9F\x98\x80"}},
      {"t\ta", std::nullopt},
      // keys
      {"k  Enter ", Key{"Enter"}},
      {"k", Key{""}},
      {"k " + em_space + "Tab" + em_space, Key{"Tab"}},
      {"k enter", Key{"enter"}},
      {"kc altf4", KeyCombo{"altf4"}},
      {"kc", KeyCombo{""}},
      {"kc  win ", KeyCombo{"win"}},
      // whole-line white space and odd lines
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" \t\r\n" + nbsp + ideographic, std::nullopt},
      {nbsp + "cl" + ideographic, ClickLeft{}},
      {"\r\ncl\r\n", ClickLeft{}},
      {"x 1 2", std::nullopt},
      {"t \xFF", std::nullopt},  // not UTF-8
      {"t \xED\xA0\x80", std::nullopt},  // a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_input_line(c.line)), describe(c.expected)) << "line: [" << c.line << "]";
  }
}

}  // namespace
}  // namespace corvel

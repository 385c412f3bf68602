#include "common/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

struct Case {
  std::string text;
  std::string escaped;
};

TEST(EscapeHtml, MarkupCharactersBecomeReferences) {
  const std::vector<Case> cases = {
      {"", ""},
      {"https://x.example/c?a=1&b=2", "https://x.example/c?a=1&amp;b=2"},
      {"<script>\"'", "&lt;script&gt;&quot;&#39;"},
      {"&amp;", "&amp;amp;"},  // escaping twice shows the first escape
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_html(c.text), c.escaped) << c.text;
}

TEST(QuotedText, QuotesAndControlsAreEscaped) {
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"l1\r\nl2\tx", "\"l1\\r\\nl2\\tx\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1F\x7F", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"caf\xC3\xA9 \xFF", "\"caf\xC3\xA9 \xFF\""},  // other bytes pass as they are
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_text(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace corvel

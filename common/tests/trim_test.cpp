#include "common/trim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

TEST(TrimUnicodeSpace, BothEndsAnyWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {" \t{x} \r\n", "{x}"},
      {"\x0B\x0C"
       "a b\xC2\x85",
       "a b"},  // inner space stays; NEL counts
      {"\xC2\xA0\xE2\x80\x83{x}\xE3\x80\x80", "{x}"},  // no-break, em and ideographic spaces
      {"\xE1\x9A\x80x\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F",
       "x"},  // ogham, line/paragraph separators
      {"\xE2\x80\x8B{x}\xEF\xBB\xBF",
       "\xE2\x80\x8B{x}\xEF\xBB\xBF"},  // zero-width space and BOM are no white space
      {"\xFF {x}", "\xFF {x}"},  // an ill-formed byte stops trimming and stays
      {"{x} \x80", "{x} \x80"},
      {" \xE2\x80 ", "\xE2\x80"},  // a truncated sequence stays
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

TEST(TrimUnicodeSpace, CodePoints) {
  EXPECT_EQ(trim_unicode_space(std::u32string_view(U"\u3000 a\u2003b\t\u00A0")), U"a\u2003b");
  EXPECT_EQ(trim_unicode_space(std::u32string_view(U"\u200B")), U"\u200B");
  EXPECT_EQ(trim_unicode_space(std::u32string_view(U" \n ")), U"");
}

}  // namespace
}  // namespace corvel

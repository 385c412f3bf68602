#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(Unicode, Utf8AndUtf16RoundTrip) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xC3\xA9 \xE2\x82\xAC", u"café €"},
      {"\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
      {"\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},  // U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Unicode, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D)}), fffd);
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDE00), u'a'}), fffd + "a");
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D), u'a', char16_t(0xDE00)}), fffd + "a" + fffd);
}

TEST(Unicode, MalformedUtf8BecomesReplacementCharacters) {
  const char32_t r = REPLACEMENT_CHARACTER;
  struct Case {
    std::string bytes;
    std::u32string code_points;
  };
  const std::vector<Case> cases = {
      {"\xFF" "a", {r, U'a'}},
      {"\xC3", {r}},                              // truncated at the end
      {"\xE2\x82" "a", {r, U'a'}},                // truncated before a plain byte
      {"\xC0\xAF", {r}},                          // overlong
      {"\xED\xA0\x80", {r}},                      // an encoded surrogate
      {"\xF4\x90\x80\x80", {r}},                  // above U+10FFFF
      {"\x80\x80", {r, r}},                       // stray continuation bytes
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_code_points(c.bytes), c.code_points);
}

TEST(Unicode, BlocksAreReadToTheirFirstZeroOrTheirEnd) {
  struct Case {
    std::vector<char16_t> units;
    std::size_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{u'a', u'b', 0, u'c'}, 8, "ab"},
      {{u'a', u'b', u'c'}, 6, "abc"},  // no terminating 0
      {{u'x', u'y'}, 3, "x"},          // an odd last byte
      {{0, u'a'}, 4, ""},
      {{char16_t(0xD83D), char16_t(0xDE00), 0}, 6, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_block_to_utf8(c.units.data(), c.bytes), c.text);
}

}  // namespace
}  // namespace corvel

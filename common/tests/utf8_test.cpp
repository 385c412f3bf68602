#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvel {
namespace {

constexpr char32_t R = REPLACEMENT_CHARACTER;

// Each byte text decoded strictly (none when ill-formed) and lossily.
struct DecodeCase {
  const char* what;
  std::string bytes;
  std::optional<std::u32string> strict;
  std::u32string lossy;
};

const std::vector<DecodeCase> DECODE_CASES = {
    {"empty", "", U"", U""},
    {"ascii with NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3), std::u32string(U"a\0b", 3)},
    {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600",
     U"\u00E9\u20AC\U0001F600"},
    {"the edges of each length",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     U"\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
     U"\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
    {"last before and first after the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000",
     U"\uD7FF\uE000"},
    {"invalid lead byte",
     "\xFF"
     "a",
     std::nullopt,
     {R, U'a'}},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt, {R, R, R, R, R}},
    {"truncated at the end", "\xC3", std::nullopt, {R}},
    {"truncated before a plain byte: one replacement",
     "\xE2\x82"
     "a",
     std::nullopt,
     {R, U'a'}},
    {"truncated four-byte form", "\xF0\x9F\x98", std::nullopt, {R}},
    {"overlong two bytes", "\xC0\xAF", std::nullopt, {R, R}},
    {"overlong three bytes", "\xE0\x80\xAF", std::nullopt, {R, R, R}},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::nullopt, {R, R, R, R}},
    {"encoded surrogate", "\xED\xA0\x80", std::nullopt, {R, R, R}},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, {R, R, R, R}},
    {"stray continuation bytes", "\x80\x80", std::nullopt, {R, R}},
    {"ill-formed inside good text", "a\xC3(b", std::nullopt, {U'a', R, U'(', U'b'}},
};

TEST(Utf8, DecodesStrictlyAndLossily) {
  for (const DecodeCase& c : DECODE_CASES) {
    EXPECT_EQ(decode_utf8(c.bytes), c.strict) << c.what;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.strict.has_value()) << c.what;
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy) << c.what;
    EXPECT_EQ(lossy_utf8(c.bytes), encode_utf8(c.lossy)) << c.what;
    if (c.strict) {
      EXPECT_EQ(encode_utf8(*c.strict), c.bytes) << c.what << ": encoding gives the bytes back";
    }
  }
}

TEST(Utf8, LossyTextKeepsGoodBytesAsTheyStand) {
  const std::string good = "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80";
  EXPECT_EQ(lossy_utf8(good), good);
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf8, CodePointsThatHaveNoEncodingBecomeReplacements) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {0xD800, fffd}, {0xDFFF, fffd}, {0x110000, fffd}, {0xFFFFFFFF, fffd}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
  }
}

TEST(Utf8, Utf16RoundTrip) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
      {"\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
      {"\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},  // U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf8, MalformedInputOfEitherFormBecomesReplacements) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D)}), fffd);
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDE00), u'a'}), fffd + "a");
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D), u'a', char16_t(0xDE00)}), fffd + "a" + fffd);
  EXPECT_EQ(utf8_to_utf16("a\xC0\xAF"
                          "b"),
            (std::u16string{u'a', 0xFFFD, 0xFFFD, u'b'}));
}

TEST(Utf8, Utf16BlocksAreReadToTheirFirstZeroOrTheirEnd) {
  struct Case {
    std::vector<char16_t> units;
    std::size_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{u'a', u'b', 0, u'c'}, 8, "ab"},
      {{u'a', u'b', u'c'}, 6, "abc"},  // no terminating 0
      {{u'x', u'y'}, 3, "x"},  // an odd last byte
      {{u'x'}, 1, ""},
      {{0, u'a'}, 4, ""},
      {{char16_t(0xD83D), char16_t(0xDE00), 0}, 6, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_block_to_utf8(c.units.data(), c.bytes), c.text);
}

}  // namespace
}  // namespace corvel

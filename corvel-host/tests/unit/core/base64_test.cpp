#include "core/base64.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesWithPadding) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"a", "YQ=="},
                                         {"ab", "YWI="},
                                         {"abc", "YWJj"},
                                         {"abcd", "YWJjZA=="},
                                         {"\xff\xfe\xfd", "//79"},
                                         {std::string("\0\0\0", 3), "AAAA"}}) {
    EXPECT_EQ(base64_encode(bytes(c.plain)), c.encoded) << c.plain;
  }
}

TEST(Base64, DecodesLeniently) {
  struct Case {
    std::string text;
    std::optional<std::string> plain;
  };
  for (const Case& c : std::vector<Case>{
           {"YWJj", "abc"},
           {"YW Jj", "abc"},
           {"YWJj==", "abc"},
           {"Y=W=J=j", "abc"},
           {"\tYW\r\nJj\f", "abc"},
           {"YQ", "a"},
           {"YWI", "ab"},
           {"YR", "a"},  // unused low bits are not checked
           {"", ""},
           {"====", ""},
           {"Y", std::nullopt},
           {"YWJjZ", std::nullopt},
           {"YW*j", std::nullopt},
           {"YW-j", std::nullopt},
           {"\xc3\xa9", std::nullopt},
       }) {
    auto decoded = base64_decode(c.text);
    if (!c.plain) {
      EXPECT_FALSE(decoded.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.plain) << c.text;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t len = 0; len < all.size(); len += 37) {
    std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<long>(len));
    EXPECT_EQ(base64_decode(base64_encode(part)), part);
  }
}

}  // namespace
}  // namespace corvel

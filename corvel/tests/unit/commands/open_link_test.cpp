#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/open_link.h"

namespace corvel::shell {
namespace {

TEST(OpenLink, OnlyHttpAndHttpsPrefixesReachTheBrowser) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://corvel.example/connect#ABC12345678", true},
      {"http://", true},
      {"https://corvel.example/app.html?claim=abc&x=1#frag ment", true},
      {"https://x; rm -rf ~", true},  // nothing after the prefix is checked: it stays one argument
      {"HTTPS://corvel.example", false},
      {"Http://corvel.example", false},
      {"ftp://corvel.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://corvel.example", false},
      {"https:/corvel.example", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> handed;
    auto result = open_link(c.url, [&](const std::string& url) -> Result<void> {
      handed.push_back(url);
      return {};
    });
    EXPECT_EQ(result.has_value(), c.opened) << c.url;
    if (c.opened) {
      EXPECT_EQ(handed, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(result.error().message, "invalid url") << c.url;
      EXPECT_TRUE(handed.empty());
    }
  }
}

TEST(OpenLink, BrowserFailureIsAnswered) {
  auto result = open_link("https://corvel.example",
                          [](const std::string&) -> Result<void> { return fail("no browser"); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "no browser");
}

}  // namespace
}  // namespace corvel::shell

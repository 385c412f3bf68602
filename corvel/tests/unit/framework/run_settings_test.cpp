// The page's settings as a run is set up: built values, or the environment's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "framework/run_settings.h"

namespace corvel::shell {
namespace {

TEST(RunSettings, HostOfAnOrigin) {
  const struct {
    const char* origin;
    const char* host;
  } cases[] = {
      {"https://site.example", "site.example"},
      {"https://site.example:8443", "site.example"},
      {"https://site.example/base/", "site.example"},
      {"site.example", "site.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_of(c.origin), c.host) << c.origin;
}

TEST(RunSettings, ThePageTakesTheSettingsOfThisRun) {
  const std::string page =
      R"(<link href="{{WEB_FONT_ORIGIN}}" crossorigin><link href="{{WEB_FONT_ORIGIN}}/v2/css">at {{SITE_HOST}} so)";
  unsetenv("CORVEL_WEB_FONT_ORIGIN");
  unsetenv("CORVEL_SITE_ORIGIN");
  const std::string host = host_of(CORVEL_BUILT_SITE_ORIGIN);
  EXPECT_EQ(with_run_settings(page), std::string(R"(<link href=")") + CORVEL_BUILT_WEB_FONT_ORIGIN +
                                         R"(" crossorigin><link href=")" + CORVEL_BUILT_WEB_FONT_ORIGIN +
                                         R"(/v2/css">at )" + host + " so");

  setenv("CORVEL_WEB_FONT_ORIGIN", "https://fonts.test.example", 1);
  setenv("CORVEL_SITE_ORIGIN", "https://other.example:8443", 1);
  EXPECT_EQ(site_origin(), "https://other.example:8443");
  EXPECT_EQ(with_run_settings(page), R"(<link href="https://fonts.test.example" crossorigin>)"
                                     R"(<link href="https://fonts.test.example/v2/css">at other.example so)");

  // A value never leaves its attribute.
  setenv("CORVEL_WEB_FONT_ORIGIN", R"(https://x.example"><script>)", 1);
  EXPECT_EQ(with_run_settings("{{WEB_FONT_ORIGIN}}"), "https://x.example&quot;&gt;&lt;script&gt;");
  unsetenv("CORVEL_WEB_FONT_ORIGIN");
  unsetenv("CORVEL_SITE_ORIGIN");
}

}  // namespace
}  // namespace corvel::shell

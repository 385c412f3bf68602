// The shell's start of GTK leaves the process locale alone.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>

#include "framework/shell_app.h"
#include "support/xvfb.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

constexpr const char* GERMAN = "de_DE.UTF-8";

TEST(ShellLocale, StartingTheApplicationKeepsTheCLocale) {
  locale_t german = newlocale(LC_ALL_MASK, GERMAN, nullptr);
  if (german == nullptr) GTEST_SKIP() << GERMAN << " is not installed: scripts/install-deps generates it";
  freelocale(german);

  corvel::test::TempFolder folder;
  test::Xvfb desktop;
  for (const char* sub : {"home", "data", "cache"}) std::filesystem::create_directories(folder.path() / sub);
  setenv("HOME", (folder.path() / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("DISPLAY", desktop.display().c_str(), 1);
  setenv("LC_ALL", GERMAN, 1);

  auto app = ShellApp::create({}, true);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 13.9);
  EXPECT_STREQ(text, "13.9");
}

}  // namespace
}  // namespace corvel::shell

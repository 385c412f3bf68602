#include "framework/page_bridge.h"

#include <gtest/gtest.h>

#include "framework/asset_scheme.h"
#include "framework/page_args.h"
#include "framework/shell_config.h"

namespace corvel::shell {
namespace {

TEST(BridgeMessage, ReadsNameAndArguments) {
  struct Case {
    const char* text;
    const char* name;  // null: an error
    const char* args;
  };
  const Case cases[] = {
      {R"({"cmd":"copy_text","args":{"text":"a"}})", "copy_text", R"({"text":"a"})"},
      {R"({"cmd":"boot"})", "boot", "{}"},
      {R"({"args":{},"cmd":"boot"})", "boot", "{}"},
      {R"({"cmd":"open_link","args":[1]})", nullptr, nullptr},
      {R"({"cmd":"open_link","args":null})", nullptr, nullptr},
      {R"({"cmd":"open_link","args":"x"})", nullptr, nullptr},
      {R"({"cmd":7})", nullptr, nullptr},
      {R"({"args":{}})", nullptr, nullptr},
      {"not json", nullptr, nullptr},
      {"[]", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto message = read_bridge_message(c.text);
    if (c.name == nullptr) {
      EXPECT_FALSE(message) << c.text;
      continue;
    }
    ASSERT_TRUE(message) << c.text << ": " << message.error().message;
    EXPECT_EQ(message->name, c.name);
    EXPECT_EQ(message->args_json, c.args);
  }
  auto list = read_bridge_message(R"({"cmd":"open_link","args":[1]})");
  EXPECT_EQ(list.error().message,
            "invalid args for command open_link: expected an object of named arguments");
}

TEST(PageArgs, TakesTypedValuesByKey) {
  PageCall call{"set_autostart", R"({"on":true,"text":"hi","n":3})", nullptr};
  EXPECT_EQ(bool_arg(call, "on"), true);
  EXPECT_EQ(string_arg(call, "text"), "hi");

  struct Case {
    const char* key;
    bool want_string;
    const char* error;
  };
  const Case cases[] = {
      {"url", true, "invalid args `url` for command `set_autostart`: missing required key url"},
      {"on", true, "invalid args `on` for command `set_autostart`: invalid type: boolean, expected a string"},
      {"text", false,
       "invalid args `text` for command `set_autostart`: invalid type: string, expected a boolean"},
      {"n", false, "invalid args `n` for command `set_autostart`: invalid type: number, expected a boolean"},
      {"On", false, "invalid args `On` for command `set_autostart`: missing required key On"},
  };
  for (const Case& c : cases) {
    std::string error =
        c.want_string ? string_arg(call, c.key).error().message : bool_arg(call, c.key).error().message;
    EXPECT_EQ(error, c.error) << c.key;
  }
  PageCall nulls{"copy_text", R"({"text":null})", nullptr};
  EXPECT_FALSE(string_arg(nulls, "text"));
}

TEST(AssetScheme, RequestPathsMapToTablePaths) {
  struct Case {
    const char* request;
    const char* asset;
  };
  const Case cases[] = {
      {"", "/index.html"},           {"/", "/index.html"},    {"/index.html", "/index.html"},
      {"/app.js", "/app.js"},        {"/app.js/", "/app.js"}, {"/Index.html", "/Index.html"},
      {"index.html", "/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_path_for_request(c.request), c.asset) << c.request;
}

TEST(AssetScheme, OnlyTheApplicationOriginIsOwn) {
  EXPECT_EQ(app_page_uri("index.html"), "corvel://localhost/index.html");
  EXPECT_TRUE(is_app_uri("corvel://localhost/index.html"));
  EXPECT_TRUE(is_app_uri("corvel://localhost"));
  EXPECT_FALSE(is_app_uri("corvel://localhost.example/index.html"));
  EXPECT_FALSE(is_app_uri("https://corvel.example/"));
  EXPECT_FALSE(is_app_uri("file:///etc/passwd"));
}

TEST(ShellConfig, WindowAndPackageAsBuilt) {
  ShellConfig config = build_shell_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowSettings& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Corvel");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.width, 960);
  EXPECT_EQ(main.height, 620);
  EXPECT_EQ(main.min_width, 820);
  EXPECT_EQ(main.min_height, 560);
  EXPECT_FALSE(main.private_browsing);
  EXPECT_EQ(config.identifier, "com.corvel.desktop");
  EXPECT_EQ(config.page_commands.size(), 7u);

  PackageInfo package = build_package_info(config);
  EXPECT_EQ(package.name, "Corvel");
  EXPECT_EQ(package.version.major, 0);
  EXPECT_EQ(package.version.minor, 12);
  EXPECT_EQ(package.version.patch, 1);
  EXPECT_EQ(package.description, "Corvel \xE2\x80\x94 remote desktop");
}

TEST(ShellConfig, VersionParts) {
  struct Case {
    const char* text;
    int major, minor, patch;
  };
  const Case cases[] = {{"0.12.1", 0, 12, 1}, {"1.2", 1, 2, 0}, {"3", 3, 0, 0}, {"", 0, 0, 0}};
  for (const Case& c : cases) {
    AppVersion v = parse_app_version(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
  }
}

}  // namespace
}  // namespace corvel::shell

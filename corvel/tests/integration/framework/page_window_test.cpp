// The shell's page in its window: its controls call the commands, it follows
// the connected state, shows the update banner as text and keeps the privacy
// mode across a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/page_driver.h"
#include "support/scripted_commands.h"
#include "support/test_site.h"
#include "support/window_environment.h"

namespace corvel::shell::test {
namespace {

using nlohmann::json;

constexpr const char* FIRST_IDENTITY =
    R"({"host_id":"ABC12345678","display_id":"ABC-1234-5678","password":"31415926",)"
    R"("link":"https://site.example/connect#ABC12345678","autostart":false,"recovered":false})";
constexpr const char* ROTATED_IDENTITY =
    R"({"host_id":"ABC12345678","display_id":"ABC-1234-5678","password":"27182818",)"
    R"("link":"https://site.example/connect#ABC12345678","autostart":true,"recovered":false})";
constexpr const char* QR_SVG = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 25 25"></svg>)";

Result<std::string> answer(const char* json_text) { return std::string(json_text); }

// Every test's page talks to its own site.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("CORVEL_SITE_ORIGIN", site.origin().c_str(), 1); }
  // Held calls are answered while their window still runs its loop.
  void TearDown() override {
    commands.release_held();
    spin_for(100);
  }

  std::string text_of(const std::string& id) {
    auto text = run_script(app->web_view(), "return document.getElementById('" + id + "').textContent");
    return text ? json::parse(*text).get<std::string>() : "<script failed>";
  }
  json eval(const std::string& expression) {
    auto value = run_script(app->web_view(), "return " + expression);
    EXPECT_TRUE(value) << expression;
    return value ? json::parse(*value) : json();
  }
  void click(const std::string& id) {
    run_script(app->web_view(), "document.getElementById('" + id + "').click(); return 0");
  }
  bool wait_for(const std::string& expression, int timeout_ms = 6000) {
    return spin_until([&] { return eval(expression) == true; }, timeout_ms);
  }
  std::vector<std::string> urls_opened() {
    std::vector<std::string> urls;
    for (const RecordedCall& call : commands.calls_of("open_link")) {
      urls.push_back(json::parse(call.args_json).at("url").get<std::string>());
    }
    return urls;
  }

  TestSite site;
  ScriptedCommands commands;
  std::unique_ptr<GtkShellApp> app;
};

TEST_F(PageTest, ControlsCallTheirCommands) {
  commands.on("boot", [](const PageCall&) { return answer(FIRST_IDENTITY); });
  commands.on(
      "rotate", [](const PageCall&) { return answer(ROTATED_IDENTITY); }, /*later=*/true);
  commands.on("qr_svg", [](const PageCall&) -> Result<std::string> { return json(QR_SVG).dump(); });
  commands.on("copy_text", [](const PageCall&) { return answer("null"); });
  commands.on("open_link", [](const PageCall&) { return answer("null"); });
  commands.on("set_autostart", [](const PageCall&) { return answer("false"); });
  app = open_shell(commands);
  ASSERT_TRUE(app);

  ASSERT_TRUE(wait_for("document.getElementById('addr').textContent === 'ABC-1234-5678'"));
  EXPECT_EQ(text_of("ver"), "v0.12.1");
  EXPECT_EQ(text_of("pw"), "••••••••");
  EXPECT_EQ(text_of("status"), "Ready — waiting for a connection");
  EXPECT_EQ(eval("document.getElementById('dot').className"), "dot ready");
  ASSERT_TRUE(wait_for("document.querySelector('#qr svg') !== null"));
  ASSERT_EQ(commands.calls_of("qr_svg").size(), 1u);
  EXPECT_EQ(commands.calls_of("qr_svg")[0].args_json,
            R"({"text":"https://site.example/connect#ABC12345678"})");

  click("copyId");
  click("copyPw");
  ASSERT_TRUE(spin_until([&] { return commands.calls_of("copy_text").size() == 2; }, 5000));
  EXPECT_EQ(commands.calls_of("copy_text")[0].args_json, R"({"text":"ABC-1234-5678"})");
  EXPECT_EQ(commands.calls_of("copy_text")[1].args_json, R"({"text":"31415926"})");
  EXPECT_TRUE(wait_for("document.getElementById('toast').textContent === 'Password copied'"));

  click("revealPw");
  EXPECT_EQ(text_of("pw"), "31415926");
  EXPECT_EQ(text_of("revealPw"), "Hide");

  click("rotatePw");
  ASSERT_TRUE(wait_for("document.getElementById('toast').textContent === 'New password set'"));
  EXPECT_EQ(text_of("pw"), "27182818");  // a new password is shown in clear
  EXPECT_EQ(eval("document.getElementById('rotatePw').disabled"), false);
  EXPECT_EQ(eval("document.getElementById('autostart').checked"), true);

  // The switch takes the state the shell answers.
  click("autostart");
  ASSERT_TRUE(wait_for("document.getElementById('toast').textContent === 'Auto-start off'"));
  EXPECT_EQ(commands.calls_of("set_autostart").at(0).args_json, R"({"on":false})");
  EXPECT_EQ(eval("document.getElementById('autostart').checked"), false);

  click("copyLink");
  click("linkBtn");
  click("helpLink");
  run_script(app->web_view(),
             "document.getElementById('remote').value = 'abc-12';"
             "document.getElementById('connectBtn').click(); return 0");
  EXPECT_TRUE(wait_for("document.getElementById('toast').textContent === 'Enter a valid address'"));
  run_script(app->web_view(),
             "const r = document.getElementById('remote'); r.value = '  abc-1234-5678 ';"
             "r.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); return 0");
  ASSERT_TRUE(spin_until([&] { return urls_opened().size() == 4; }, 5000));
  std::string origin = site.origin();
  EXPECT_EQ(urls_opened(), (std::vector<std::string>{
                               "https://site.example/connect#ABC12345678",
                               origin + "/app.html?claim=ABC12345678",
                               origin + "/help/browsers",
                               origin + "/connect#ABC12345678",
                           }));
  EXPECT_EQ(eval("document.getElementById('remote').value"), "  abc-1234-5678 ");
}

TEST_F(PageTest, ControlsNeedingTheIdentityWaitForIt) {
  commands.hold("boot");
  commands.on("copy_text", [](const PageCall&) { return answer("null"); });
  commands.on("open_link", [](const PageCall&) { return answer("null"); });
  app = open_shell(commands);
  ASSERT_TRUE(app);
  for (const char* id : {"copyId", "copyPw", "revealPw", "copyLink", "linkBtn"}) click(id);
  spin_for(300);
  EXPECT_TRUE(commands.calls_of("copy_text").empty());
  EXPECT_TRUE(commands.calls_of("open_link").empty());
  EXPECT_EQ(text_of("pw"), "••••••••");
  EXPECT_EQ(text_of("status"), "Starting…");
  EXPECT_EQ(text_of("addr"), "— — —");
}

TEST_F(PageTest, BootErrorAndThePollSetTheStatus) {
  commands.on("boot", [](const PageCall&) -> Result<std::string> {
    return fail("engine not found next to /opt/corvel");
  });
  bool connected = false;
  commands.on("is_connected", [&](const PageCall&) { return answer(connected ? "true" : "false"); });
  app = open_shell(commands);
  ASSERT_TRUE(app);
  ASSERT_TRUE(
      wait_for("document.getElementById('status').textContent === 'Engine error: engine not found next to "
               "/opt/corvel'"));
  connected = true;
  EXPECT_TRUE(wait_for("document.getElementById('dot').className === 'dot live'"));
  EXPECT_EQ(text_of("status"), "Connected — streaming");
  connected = false;
  EXPECT_TRUE(wait_for("document.getElementById('dot').className === 'dot ready'"));
  EXPECT_EQ(text_of("status"), "Ready — waiting for a connection");
}

TEST_F(PageTest, UpdateBannerShowsTheManifestAsText) {
  commands.hold("boot");
  commands.on("open_link", [](const PageCall&) { return answer("null"); });
  struct Case {
    int status;
    const char* body;
    const char* banner;  // null: the banner stays hidden
  };
  const Case cases[] = {
      {200, R"({"version":"0.12.2","notes":"Faster video","url":"https://dl.example/c.exe"})",
       "Corvel 0.12.2 is available — Faster video"},
      {200, R"({"version":"0.13","notes":""})", "Corvel 0.13 is available"},
      {200, R"({"version":"1.0.0-beta"})", "Corvel 1.0.0-beta is available"},
      {200,
       R"({"version":"9.0.0<img src=x onerror=\"window.injected=1\">","notes":"<b>bold</b><script>window.injected=2</script>"})",
       R"(Corvel 9.0.0<img src=x onerror="window.injected=1"> is available — <b>bold</b><script>window.injected=2</script>)"},
      {200, R"({"version":"0.12.1"})", nullptr},
      {200, R"({"version":"0.12.1.9"})", nullptr},
      {200, R"({"version":"v1.0.0"})", nullptr},
      {200, R"({"notes":"no version"})", nullptr},
      {500, R"({"version":"0.13.0"})", nullptr},
      {200, "not json", nullptr},
  };
  for (const Case& c : cases) {
    site.set_manifest(c.status, c.body);
    int requests = site.manifest_requests();
    if (!app) {
      app = open_shell(commands);
      ASSERT_TRUE(app);
    } else {
      webkit_web_view_reload(app->web_view());
      ASSERT_TRUE(wait_for_page(app->web_view()));
    }
    ASSERT_TRUE(spin_until([&] { return site.manifest_requests() > requests; }, 5000)) << c.body;
    spin_for(300);
    bool shown = !eval("document.getElementById('updbar').classList.contains('hidden')").get<bool>();
    EXPECT_EQ(shown, c.banner != nullptr) << c.body;
    if (c.banner != nullptr) {
      EXPECT_EQ(text_of("updtext"), c.banner) << c.body;
      EXPECT_EQ(eval("document.getElementById('updtext').children.length"), 0) << c.body;
      EXPECT_EQ(eval("window.injected === undefined"), true) << c.body;
    }
  }
  // The download button opens the manifest's url; dismissing hides the banner.
  site.set_manifest(200, R"({"version":"0.12.2","url":"https://dl.example/c.exe"})");
  webkit_web_view_reload(app->web_view());
  ASSERT_TRUE(wait_for_page(app->web_view()));
  ASSERT_TRUE(wait_for("!document.getElementById('updbar').classList.contains('hidden')"));
  click("updbtn");
  click("upddismiss");
  ASSERT_TRUE(spin_until([&] { return !commands.calls_of("open_link").empty(); }, 5000));
  EXPECT_EQ(json::parse(commands.calls_of("open_link").back().args_json).at("url"),
            "https://dl.example/c.exe");
  EXPECT_EQ(eval("document.getElementById('updbar').classList.contains('hidden')"), true);
}

TEST_F(PageTest, PrivacyModeSurvivesARestart) {
  commands.hold("boot");
  app = open_shell(commands);
  ASSERT_TRUE(app);
  EXPECT_EQ(eval("document.body.classList.contains('streamer')"), false);
  click("streamer");
  EXPECT_EQ(eval("document.body.classList.contains('streamer')"), true);
  EXPECT_EQ(eval("localStorage.getItem('streamer')"), "1");
  app.reset();
  spin_for(1000);

  app = open_shell(commands);
  ASSERT_TRUE(app);
  EXPECT_EQ(eval("document.body.classList.contains('streamer')"), true);
  EXPECT_EQ(eval("document.getElementById('streamer').checked"), true);
  click("streamer");
  EXPECT_EQ(eval("localStorage.getItem('streamer')"), "0");
  EXPECT_EQ(eval("document.body.classList.contains('streamer')"), false);
}

}  // namespace
}  // namespace corvel::shell::test

// The window "main" under a private X server: what it shows, how it is
// shown, hidden and ended, and the bridge the page calls the commands through.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "framework/page_args.h"
#include "support/page_driver.h"
#include "support/scripted_commands.h"
#include "support/window_environment.h"

namespace corvel::shell::test {
namespace {

using nlohmann::json;

// The answer of an invoke from the page: {"ok": value} or {"error": text}.
json invoke_from_page(GtkShellApp& app, const std::string& call) {
  auto result = run_script(app.web_view(), "try { return { ok: await " + call +
                                               " }; }"
                                               " catch (e) { return { error: e, type: typeof e }; }");
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  return result ? json::parse(*result) : json();
}

TEST(ShellWindow, OpensCentredAtItsSizeWithItsTitle) {
  ScriptedCommands commands;
  auto app = open_shell(commands);
  ASSERT_TRUE(app);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app->window())); }, 5000));
  spin_for(200);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(app->window(), &width, &height);
  gtk_window_get_position(app->window(), &x, &y);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 620);
  EXPECT_NEAR(x, (1600 - 960) / 2, 2);
  EXPECT_NEAR(y, (1000 - 620) / 2, 2);
  EXPECT_STREQ(gtk_window_get_title(app->window()), "Corvel");
  EXPECT_STREQ(webkit_web_view_get_uri(app->web_view()), "corvel://localhost/index.html");

  GdkPixbuf* icon = gtk_window_get_icon(app->window());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);

  // Smaller than the minimum is refused; larger is fine.
  gtk_window_resize(app->window(), 500, 300);
  spin_for(300);
  gtk_window_get_size(app->window(), &width, &height);
  EXPECT_EQ(width, 820);
  EXPECT_EQ(height, 560);
  gtk_window_resize(app->window(), 1100, 700);
  spin_for(300);
  gtk_window_get_size(app->window(), &width, &height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 700);
}

// Counts distinct colours and pixels near a colour in a screenshot.
struct ShotFigures {
  std::size_t colours = 0;
  std::size_t near_indigo = 0;
};

ShotFigures measure(GdkPixbuf* shot) {
  ShotFigures figures;
  std::set<std::uint32_t> colours;
  int channels = gdk_pixbuf_get_n_channels(shot);
  int stride = gdk_pixbuf_get_rowstride(shot);
  const guint8* pixels = gdk_pixbuf_read_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guint8* p = pixels + y * stride + x * channels;
      colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
      // --indigo #4f46e5: the password, the link buttons and the Connect button.
      if (std::abs(p[0] - 0x4f) < 24 && std::abs(p[1] - 0x46) < 24 && std::abs(p[2] - 0xe5) < 24) {
        ++figures.near_indigo;
      }
    }
  }
  figures.colours = colours.size();
  return figures;
}

TEST(ShellWindow, ShowsThePageNotABlankWindow) {
  ScriptedCommands commands;
  commands.on("boot", [](const PageCall&) -> Result<std::string> {
    return R"({"host_id":"ABC12345678","display_id":"ABC-1234-5678","password":"31415926",)"
           R"("link":"https://corvel.example/connect#ABC12345678","autostart":false,"recovered":false})";
  });
  commands.on("qr_svg", [](const PageCall&) -> Result<std::string> {
    return json(
               R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 5 5"><rect width="5" height="5" fill="#1e1b4b"/></svg>)")
        .dump();
  });
  auto app = open_shell(commands);
  ASSERT_TRUE(app);
  ASSERT_TRUE(spin_until(
      [&] {
        auto addr = run_script(app->web_view(), "return document.getElementById('addr').textContent");
        return addr && *addr == "\"ABC-1234-5678\"";
      },
      10000));
  spin_for(500);  // the paint after the last change

  GdkWindow* root = gdk_get_default_root_window();
  int x = 0, y = 0, width = 0, height = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(app->window())), &x, &y);
  gtk_window_get_size(app->window(), &width, &height);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
  ASSERT_NE(shot, nullptr);
  std::string file = (artefact_folder() / "shell-window.png").string();
  EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr)) << file;
  ShotFigures figures = measure(shot);
  g_object_unref(shot);
  // A blank window has one colour; the page's text, glows and accent many.
  EXPECT_GT(figures.colours, 100u) << file;
  EXPECT_GT(figures.near_indigo, 2000u) << file;
}

TEST(ShellWindow, BridgeResolvesAndRejectsWithTheCommandsTexts) {
  ScriptedCommands commands;
  commands.on("qr_svg", [](const PageCall& call) -> Result<std::string> {
    return json(call.args_json).dump();  // echoes its arguments as a JSON string
  });
  commands.on(
      "is_connected", [](const PageCall&) -> Result<std::string> { return "true"; },
      /*later=*/true);
  commands.on("open_link", [](const PageCall&) -> Result<std::string> { return fail("invalid url"); });
  commands.on(
      "rotate",
      [](const PageCall&) -> Result<std::string> { return fail("engine not found next to /opt/corvel"); },
      /*later=*/true);
  commands.on("set_autostart", [](const PageCall& call) -> Result<std::string> {
    auto on = bool_arg(call, "on");
    if (!on) return std::unexpected(on.error());
    return *on ? "true" : "false";
  });
  commands.drop("copy_text");
  auto app = open_shell(commands);
  ASSERT_TRUE(app);

  struct Case {
    const char* call;
    json answer;
  };
  const Case cases[] = {
      {R"(__CORVEL__.invoke("qr_svg", {text: "é \"q\""}))", {{"ok", R"({"text":"é \"q\""})"}}},
      {R"(__CORVEL__.invoke("is_connected"))", {{"ok", true}}},
      {R"(__CORVEL__.invoke("open_link", {url: "ftp://x"}))", {{"error", "invalid url"}, {"type", "string"}}},
      {R"(__CORVEL__.invoke("rotate"))",
       {{"error", "engine not found next to /opt/corvel"}, {"type", "string"}}},
      {R"(__CORVEL__.invoke("set_autostart", {on: true}))", {{"ok", true}}},
      {R"(__CORVEL__.invoke("set_autostart", {on: "yes"}))",
       {{"error", "invalid args `on` for command `set_autostart`: invalid type: string, expected a boolean"},
        {"type", "string"}}},
      {R"(__CORVEL__.invoke("set_autostart"))",
       {{"error", "invalid args `on` for command `set_autostart`: missing required key on"},
        {"type", "string"}}},
      {R"(__CORVEL__.invoke("set_autostart", [true]))",
       {{"error", "invalid args for command set_autostart: expected an object of named arguments"},
        {"type", "string"}}},
      // Names outside the seven, and names the handler does not take.
      {R"(__CORVEL__.invoke("Boot"))", {{"error", "command Boot not found"}, {"type", "string"}}},
      {R"(__CORVEL__.invoke("plugin:autostart|enable"))",
       {{"error", "command plugin:autostart|enable not found"}, {"type", "string"}}},
      {R"(__CORVEL__.invoke("boot"))", {{"error", "command boot not found"}, {"type", "string"}}},
      // A call the handler took but never answered is not left pending.
      {R"(__CORVEL__.invoke("copy_text", {text: "x"}))",
       {{"error", "the command ended without an answer"}, {"type", "string"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(invoke_from_page(*app, c.call), c.answer) << c.call;

  // Only names that reached the handler were the seven page commands.
  for (const RecordedCall& call : commands.calls()) EXPECT_NE(call.name, "Boot");
  auto autostart = commands.calls_of("set_autostart");
  ASSERT_FALSE(autostart.empty());
  EXPECT_EQ(autostart.front().args_json, R"({"on":true})");
}

TEST(ShellWindow, StaysOnTheApplicationsOwnPages) {
  ScriptedCommands commands;
  auto app = open_shell(commands);
  ASSERT_TRUE(app);
  run_script(app->web_view(), "location.href = 'https://corvel.example/elsewhere'; return 1");
  run_script(app->web_view(), "window.open('https://corvel.example/popup'); return 1");
  spin_for(500);
  EXPECT_STREQ(webkit_web_view_get_uri(app->web_view()), "corvel://localhost/index.html");
  auto missing = run_script(app->web_view(), "return (await fetch('/nothing.html')).status");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "404");
  auto type = run_script(app->web_view(), "return (await fetch('/')).headers.get('content-type')");
  ASSERT_TRUE(type);
  EXPECT_EQ(*type, "\"text/html\"");
}

TEST(ShellWindow, CloseHidesAndShowBringsItBack) {
  ScriptedCommands commands;
  std::atomic<int> polls{0};
  commands.on("is_connected", [&](const PageCall&) -> Result<std::string> {
    ++polls;
    return "false";
  });
  auto app = open_shell(commands);
  ASSERT_TRUE(app);
  GtkWidget* window = GTK_WIDGET(app->window());
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }, 5000));

  gtk_window_close(app->window());
  ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_visible(window); }, 5000));
  ASSERT_NE(app->window(), nullptr);  // hidden, not destroyed
  // The page lives on while hidden: its poll still reaches the shell.
  int before = polls;
  EXPECT_TRUE(spin_until([&] { return polls > before; }, 5000));

  gtk_window_iconify(app->window());
  app->show_main_window();
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }, 5000));
  EXPECT_TRUE(gtk_widget_get_visible(window));
}

TEST(ShellWindow, StartsHiddenWhenAsked) {
  ScriptedCommands commands;
  auto app = open_shell(commands, /*start_hidden=*/true);
  ASSERT_TRUE(app);
  spin_for(300);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(app->window())));
  app->show_main_window();
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app->window())); }, 5000));
}

TEST(ShellWindow, QuitRunsTheExitHookThenEndsTheLoopWithItsCode) {
  auto context = build_app_context(embedded_assets());
  ASSERT_TRUE(context);
  int hook_calls = 0;
  bool window_there_in_hook = false;
  GtkShellApp* raw = nullptr;
  auto app = std::make_unique<GtkShellApp>(ShellAppHooks{nullptr,
                                                         [&] {
                                                           ++hook_calls;
                                                           window_there_in_hook = raw->window() != nullptr;
                                                         }},
                                           std::move(*context));
  raw = app.get();
  ASSERT_TRUE(app->open(true));
  std::thread([&] { app->quit(3); }).join();  // from another thread
  EXPECT_EQ(app->run(), 3);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(window_there_in_hook);
  EXPECT_EQ(app->window(), nullptr);
  app->quit(4);  // a second request finds the application ended
  spin_for(100);
  EXPECT_EQ(hook_calls, 1);
}

}  // namespace
}  // namespace corvel::shell::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  corvel::shell::test::install_window_environment();
  return RUN_ALL_TESTS();
}

// The engine program's local viewer server, in a private network namespace
// with private user folders: the running line once bound, the live page and
// its input on a real X server, a taken port, and refused empty settings.
#include "engine_http_fixture.h"

namespace corvel {
namespace {

using namespace engine_http;

TEST_F(EngineHttp, LivePageIsServedWhileWebRtcIsStillConnecting) {
  test::Xvfb x;
  test::XPainter painter(x.display());
  painter.fill(0, 0, 1920, 1080, 0xFF0000);
  start_engine(x.display(), {});

  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();
  EXPECT_TRUE(saw_line("monitors: 2 detected")) << out_text();
  EXPECT_EQ(http_get("/frame.jpg").value_or("").rfind("HTTP/1.1 404", 0), 0U);
  const std::string cursor = http_get("/cursor?k=" + std::string(TOKEN)).value_or("");
  EXPECT_EQ(cursor.rfind("HTTP/1.1 200", 0), 0U) << cursor;

  // The page shows the desktop, and what changes on it.
  auto browser = harness("image");
  std::string seen;
  ASSERT_TRUE(wait_for_harness(
      *browser, [](const json& m) { return pixel_near(m, 255, 0, 0); }, seen))
      << seen;
  const json size = json::parse(seen.substr(0, seen.find('\n')));
  ASSERT_TRUE(size.contains("image")) << seen;
  EXPECT_EQ(size["image"][0].get<int>() * 9, size["image"][1].get<int>() * 16) << seen;
  painter.fill(0, 0, 1920, 1080, 0x0000FF);
  EXPECT_TRUE(wait_for_harness(
      *browser, [](const json& m) { return pixel_near(m, 0, 0, 255); }, seen))
      << seen;
  browser->kill_now(SIGTERM);
  (void)browser->wait(10000);

  // Signaling never got through, and the tray came up after the server.
  EXPECT_TRUE(wait_for_error_text("; reconnecting in 3s\n", 10s)) << test::read_file(err_file());
  EXPECT_EQ(out_text().find("webrtc: registered as "), std::string::npos) << out_text();
  EXPECT_FALSE(std::filesystem::is_empty(tmp())) << "no tray icon";
  stop_engine_cleanly();
}

TEST_F(EngineHttp, PageGesturesDriveTheDesktop) {
  test::Xvfb x;
  test::XInputRecorder recorder(x.display());
  recorder.warp(300, 300);
  start_engine(x.display(), {"--no-tray"});
  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();

  auto browser = harness("drive");
  std::string seen;
  ASSERT_TRUE(wait_for_harness(
      *browser, [](const json& m) { return m.value("mark", "") == "end"; }, seen))
      << seen;
  EXPECT_TRUE(recorder.wait_for([](const test::RecordedInput& r) { return r.text == "hi"; }));
  const test::RecordedInput got = recorder.recorded();
  EXPECT_EQ(got.buttons, (std::vector<std::string>{"1+", "1-"}));
  EXPECT_EQ(got.text, "hi");
  EXPECT_FALSE(recorder.any_key_held());
  stop_engine_cleanly();
}

// Input that arrives after the X server has gone ends the input thread, not
// the engine: the page is still served.
TEST_F(EngineHttp, InputAfterTheDesktopHasGoneLeavesTheEngineServing) {
  auto x = std::make_unique<test::Xvfb>();
  start_engine(x->display(), {"--no-tray"});
  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();
  const std::string input = "/input?k=" + std::string(TOKEN);
  {
    // The synthesizer's connection must be up before the server goes: a
    // server lost while Xlib still opens a display is not this test's case.
    test::XInputRecorder recorder(x->display());
    EXPECT_EQ(http_post(input, "ma 10 10\ncl\n").value_or("").rfind("HTTP/1.1 200", 0), 0U);
    ASSERT_TRUE(recorder.wait_for([](const test::RecordedInput& r) { return r.buttons.size() >= 2; }));
  }
  x.reset();
  for (int i = 0; i < 3; ++i) (void)http_post(input, "ma 20 20\ncl\nt ab\n");
  EXPECT_TRUE(wait_for_error_text(input_synth_lost_line() + "\n", 10s)) << test::read_file(err_file());
  EXPECT_FALSE(engine->wait(500).has_value()) << test::read_file(err_file());
  const std::string page = http_get("/?k=" + std::string(TOKEN)).value_or("");
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0U) << page;
  EXPECT_EQ(http_post(input, "cl\n").value_or("").rfind("HTTP/1.1 200", 0), 0U);
  stop_engine_cleanly();
}

// Another program holds the port, even one that allows sharing it: the
// failure line with the system's text, no running line, no tray, and the
// WebRTC side still registers.
TEST_F(EngineHttp, TakenPortGivesTheFailureLineAndNoTray) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(LOCAL_HTTP_PORT);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(holder, 4), 0);

  test::Xvfb x;
  e2e::SignalingService service(dir.path());
  test::ChildOptions identity_options;
  identity_options.env = folders.env();
  const test::CommandResult identity =
      test::run_command({CORVEL_HOST_BINARY, "--print-identity"}, identity_options);
  ASSERT_EQ(identity.exit_code, 0) << identity.err;
  const std::string display_id = json::parse(identity.out)["display_id"];
  start_engine(
      x.display(), {},
      {{"CORVEL_SIGNALING_URL", service.url()}, {"CORVEL_EXTRA_CA_FILE", service.ca_file().string()}});
  EXPECT_TRUE(wait_for_error_text(http_bind_failed_line("Address already in use") + "\n", 30s))
      << test::read_file(err_file());
  EXPECT_TRUE(wait_for_line(registered_line(display_id), 30s)) << out_text();
  (void)wait_for_line("nothing more", 1s);
  EXPECT_FALSE(saw_line(running_line())) << out_text();
  EXPECT_TRUE(std::filesystem::is_empty(tmp())) << "a tray icon was made";
  EXPECT_FALSE(engine->wait(100).has_value()) << "the engine keeps running";
  stop_engine_cleanly();
  ::close(holder);
}

// The run command's token step: each fresh build folder draws a token of its
// own and keeps it for later runs; one set with -DLOCAL_ACCESS_TOKEN wins.
// The engine with a drawn token refuses the built-in one and serves its own.
TEST_F(EngineHttp, EachBuildFolderDrawsItsOwnToken) {
  const auto token_for = [](const std::filesystem::path& build) {
    const test::CommandResult drawn =
        test::run_command({std::string(CORVEL_SCRIPTS_DIR) + "/local-access-token", build.string()});
    EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_TRUE(drawn.out.ends_with("\n")) << drawn.out;
    return drawn.out.substr(0, drawn.out.find('\n'));
  };
  const std::string first = token_for(dir.path() / "first");
  const std::string second = token_for(dir.path() / "second");
  for (const std::string& token : {first, second}) {
    EXPECT_EQ(token.size(), 12U) << token;
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0;
    })) << token;
    EXPECT_NE(token, "corvel-local");
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(token_for(dir.path() / "first"), first) << "a later run keeps the folder's token";

  // The build folder configured with the drawn token keeps it; a folder
  // configured with a token of its own keeps that one.
  test::write_file(dir.path() / "first/CMakeCache.txt", "LOCAL_ACCESS_TOKEN:STRING=" + first + "\n");
  EXPECT_EQ(token_for(dir.path() / "first"), first);
  std::filesystem::create_directories(dir.path() / "own");
  test::write_file(dir.path() / "own/CMakeCache.txt", "LOCAL_ACCESS_TOKEN:STRING=mine-0123456\n");
  EXPECT_EQ(token_for(dir.path() / "own"), "mine-0123456");
  test::write_file(dir.path() / "second/CMakeCache.txt", "LOCAL_ACCESS_TOKEN:STRING=corvel-local\n");
  EXPECT_EQ(token_for(dir.path() / "second"), second) << "a fresh configure holds the built-in default";

  test::Xvfb x;
  start_engine(x.display(), {"--no-tray"}, {{"CORVEL_LOCAL_ACCESS_TOKEN", first}});
  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();
  const std::vector<std::string> refused = {"/", "/?k=corvel-local", "/cursor?k=corvel-local",
                                            "/?k=" + second};
  for (const std::string& target : refused) {
    EXPECT_EQ(http_get(target).value_or("").rfind("HTTP/1.1 404", 0), 0U) << target;
  }
  EXPECT_EQ(http_get("/?k=" + first).value_or("").rfind("HTTP/1.1 200", 0), 0U);
  EXPECT_EQ(http_get("/cursor?k=" + first).value_or("").rfind("HTTP/1.1 200", 0), 0U);
  stop_engine_cleanly();
}

// A flood of input while input synthesis is held: the engine keeps at most
// the channel's bound, drops the excess and says so on standard error.
TEST_F(EngineHttp, InputFloodWhileSynthesisIsHeldIsDropped) {
  constexpr std::size_t LINES = 200'000;
  constexpr std::size_t LINES_PER_POST = 9'000;  // a body stays below the server's limit
  test::Xvfb x;
  start_engine(x.display(), {"--no-tray"});
  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();

  const auto post_lines = [](std::size_t count) {
    for (std::size_t sent = 0; sent < count; sent += LINES_PER_POST) {
      std::string body;
      for (std::size_t i = sent; i < std::min(count, sent + LINES_PER_POST); ++i) body += "mr 1 1\n";
      ASSERT_EQ(http_post_input(body), "HTTP/1.1 200 OK");
    }
  };
  {
    XServerGrab hold(x.display());
    post_lines(LINES);
    EXPECT_TRUE(wait_for_error_text(input_dropped_line(1) + "\n", 10s)) << test::read_file(err_file());

    // A second later the next drop reports the count so far: everything
    // beyond the bound and the one event that synthesis is holding, so the
    // engine keeps no more than the bound however much is posted.
    std::this_thread::sleep_for(InputDrops::REPORT_PERIOD + 100ms);
    post_lines(1);
    const std::uint64_t sent = LINES + 1;
    EXPECT_TRUE(test::eventually(
        [&] {
          const std::string err = test::read_file(err_file());
          return err.find(input_dropped_line(sent - INPUT_CHANNEL_CAPACITY - 1) + "\n") !=
                     std::string::npos ||
                 err.find(input_dropped_line(sent - INPUT_CHANNEL_CAPACITY) + "\n") != std::string::npos;
        },
        10s, 50ms))
        << test::read_file(err_file());
  }
  stop_engine_cleanly();
}

TEST_F(EngineHttp, EmptyAccessSettingIsRefusedAtStart) {
  test::Xvfb x;
  struct Case {
    std::string variable;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"CORVEL_LOCAL_ACCESS_TOKEN", local_settings_problem("", "dev1").value_or("")},
      {"CORVEL_DEV_ROOM_CODE", local_settings_problem(TOKEN, "").value_or("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    ASSERT_FALSE(c.line.empty());
    start_engine(x.display(), {"--no-tray"}, {{c.variable, ""}});
    EXPECT_TRUE(wait_for_error_text(c.line + "\n", 30s)) << test::read_file(err_file());
    EXPECT_FALSE(http_get("/").has_value()) << "something listens on the port";
    (void)wait_for_line("nothing more", 500ms);
    EXPECT_FALSE(saw_line(running_line())) << out_text();
    stop_engine_cleanly();
  }
}

}  // namespace
}  // namespace corvel

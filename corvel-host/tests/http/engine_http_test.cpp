// The engine program's local viewer server, in a private network namespace
// with private user folders: the running line once bound, the live page and
// its input on a real X server, a taken port, and refused empty settings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/identity.h"
#include "core/input_injector.h"
#include "http/local_http_start.h"
#include "http/local_routes.h"
#include "signaling_service.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_network.h"
#include "support/user_folders.h"
#include "support/x_input_recorder.h"
#include "support/x_painter.h"
#include "support/xvfb.h"
#include "test/eventually.h"
#include "viewer/signaling_messages.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view TOKEN = "eng1ne-T0ken";
const std::filesystem::path HARNESS = std::filesystem::path(CORVEL_BROWSER_HARNESS) / "local_viewer.mjs";
const std::string BASE_URL = "http://127.0.0.1:" + std::to_string(LOCAL_HTTP_PORT);

// A whole exchange with the engine's server on loopback: the response, or
// none when nothing listens.
std::optional<std::string> http_exchange(const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(LOCAL_HTTP_PORT);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return response;
}

std::optional<std::string> http_get(const std::string& target) {
  return http_exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

std::optional<std::string> http_post(const std::string& target, const std::string& body) {
  return http_exchange("POST " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
}

class EngineHttp : public ::testing::Test {
 protected:
  // Every child and thread of the test shares one private network.
  void SetUp() override {
    test::enter_test_network();
    ASSERT_TRUE(std::filesystem::exists(HARNESS.parent_path() / "node_modules/playwright-core"))
        << "scripts/install-deps test installs the browser harness";
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(tmp());
  }

  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path tmp() const { return dir.path() / "tmp"; }  // the tray writes its icon here
  std::filesystem::path err_file() const { return dir.path() / "engine.err"; }

  // The engine with standard output captured and standard error in a file
  // (a file never fills up as a pipe would). No signaling service answers
  // unless the test sets one.
  void start_engine(const std::string& display, std::vector<std::string> args,
                    std::map<std::string, std::string> env = {}) {
    test::ChildOptions options;
    options.env = folders.env();
    options.env["HOME"] = home().string();
    options.env["TMPDIR"] = tmp().string();
    options.env["DISPLAY"] = display;
    options.env["CORVEL_LOCAL_ACCESS_TOKEN"] = std::string(TOKEN);
    options.env["CORVEL_SIGNALING_URL"] = "wss://127.0.0.1:9";
    for (auto& [name, value] : env) options.env[name] = value;
    options.capture_stdout = true;
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"" + err_file().string() + "\"",
                                     CORVEL_HOST_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    out.clear();
    engine = std::make_unique<test::ChildProcess>(argv, options);
  }

  // Reads standard output until a line equal to `needle`; every line read
  // is kept in `out`.
  bool wait_for_line(const std::string& needle, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto line = engine->read_line(100);
      if (!line) continue;
      out.push_back(*line);
      if (*line == needle) return true;
    }
    return false;
  }
  bool saw_line(const std::string& line) const { return std::find(out.begin(), out.end(), line) != out.end(); }
  std::string out_text() const {
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
  }

  // Waits until standard error holds `text` (a whole line when it ends with a line end).
  bool wait_for_error_text(const std::string& text, std::chrono::milliseconds limit) const {
    return test::eventually([&] { return test::read_file(err_file()).find(text) != std::string::npos; }, limit,
                            50ms);
  }

  // Stopped as the shell stops it, so the sanitizer build checks its leaks.
  void stop_engine_cleanly() {
    engine->kill_now(SIGTERM);
    const std::optional<int> code = engine->wait(60000);
    const std::string err = test::read_file(err_file());
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  }

  std::unique_ptr<test::ChildProcess> harness(const std::string& mode) const {
    test::ChildOptions options;
    options.capture_stdout = true;
    return std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"node", HARNESS.string(), BASE_URL, std::string(TOKEN), mode}, options);
  }

  test::UserFolders folders;
  test::TempDir dir;
  std::unique_ptr<test::ChildProcess> engine;
  std::vector<std::string> out;
};

// Reads the harness's JSON lines until `done` holds for one of them.
bool wait_for_harness(test::ChildProcess& browser, const std::function<bool(const json&)>& done,
                      std::string& seen, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto line = browser.read_line(500);
    if (!line) continue;
    seen += *line + "\n";
    json msg = json::parse(*line, nullptr, false);
    if (msg.contains("error")) return false;
    if (done(msg)) return true;
  }
  return false;
}

bool pixel_near(const json& msg, int r, int g, int b) {
  if (!msg.contains("pixel")) return false;
  const auto& p = msg["pixel"];
  return std::abs(p[0].get<int>() - r) < 40 && std::abs(p[1].get<int>() - g) < 40 && std::abs(p[2].get<int>() - b) < 40;
}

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
  ASSERT_TRUE(wait_for_harness(*browser, [](const json& m) { return pixel_near(m, 255, 0, 0); }, seen)) << seen;
  const json size = json::parse(seen.substr(0, seen.find('\n')));
  ASSERT_TRUE(size.contains("image")) << seen;
  EXPECT_EQ(size["image"][0].get<int>() * 9, size["image"][1].get<int>() * 16) << seen;
  painter.fill(0, 0, 1920, 1080, 0x0000FF);
  EXPECT_TRUE(wait_for_harness(*browser, [](const json& m) { return pixel_near(m, 0, 0, 255); }, seen)) << seen;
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
  ASSERT_TRUE(wait_for_harness(*browser, [](const json& m) { return m.value("mark", "") == "end"; }, seen)) << seen;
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
  EXPECT_EQ(http_post(input, "ma 10 10\ncl\n").value_or("").rfind("HTTP/1.1 200", 0), 0U);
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
  const test::CommandResult identity = test::run_command({CORVEL_HOST_BINARY, "--print-identity"}, identity_options);
  ASSERT_EQ(identity.exit_code, 0) << identity.err;
  const std::string display_id = json::parse(identity.out)["display_id"];
  start_engine(x.display(), {},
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

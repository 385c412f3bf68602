// The engine program's local viewer server, in a private network namespace
// with private user folders: the running line once bound, the live page and
// its input on a real X server, a taken port, and refused empty settings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/identity.h"
#include "core/input_channel.h"
#include "core/input_injector.h"
#include "core/settings.h"
#include "engine_session.h"
#include "http/connection_limits.h"
#include "http/local_http_start.h"
#include "http/local_routes.h"
#include "signaling_service.h"
#include "support/child_process.h"
#include "support/test_network.h"
#include "support/user_folders.h"
#include "support/x_input_recorder.h"
#include "support/x_painter.h"
#include "support/xvfb.h"
#include "test/eventually.h"
#include "test/files.h"
#include "test/temp_folder.h"
#include "viewer/signaling/signaling_messages.h"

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
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));  // also bounds the connect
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
  return http_exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n");
}

std::optional<std::string> http_post(const std::string& target, const std::string& body) {
  return http_exchange("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
}

// A POST of `body` to "/input": the status line, or none.
std::optional<std::string> http_post_input(const std::string& body) {
  const auto response = http_post("/input?k=" + std::string(TOKEN), body);
  if (!response) return std::nullopt;
  return response->substr(0, response->find("\r\n"));
}

// While held, the X server serves this connection only: every other client
// (the engine's input synthesis among them) waits at its next round trip.
class XServerGrab {
 public:
  explicit XServerGrab(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    xcb_grab_server(connection_);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  ~XServerGrab() { xcb_disconnect(connection_); }  // ends the grab
  XServerGrab(const XServerGrab&) = delete;
  XServerGrab& operator=(const XServerGrab&) = delete;

 private:
  xcb_connection_t* connection_;
};

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }
std::string body_of(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// The soft limit of open files of process `pid`, as the system shows it.
std::string soft_open_file_limit(pid_t pid) {
  const std::string limits = test::read_file("/proc/" + std::to_string(pid) + "/limits");
  const std::size_t at = limits.find("Max open files");
  if (at == std::string::npos) return {};
  std::istringstream line(limits.substr(at + 14));
  std::string soft;
  line >> soft;
  return soft;
}

std::string machine_name() {
  char name[256] = {};
  ::gethostname(name, sizeof(name) - 1);
  return name;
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
                    std::map<std::string, std::string> env = {}, std::vector<std::string> launcher = {}) {
    test::ChildOptions options;
    options.env = folders.env();
    options.env["HOME"] = home().string();
    options.env["TMPDIR"] = tmp().string();
    options.env["DISPLAY"] = display;
    options.env["CORVEL_LOCAL_ACCESS_TOKEN"] = std::string(TOKEN);
    options.env["CORVEL_SIGNALING_URL"] = "wss://127.0.0.1:9";
    for (auto& [name, value] : env) options.env[name] = value;
    options.capture_stdout = true;
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"" + err_file().string() + "\""};
    argv.insert(argv.end(), launcher.begin(), launcher.end());
    argv.push_back(CORVEL_HOST_BINARY);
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
  test::TempFolder dir;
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
    EXPECT_TRUE(std::all_of(token.begin(), token.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        << token;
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
  const std::vector<std::string> refused = {"/", "/?k=corvel-local", "/cursor?k=corvel-local", "/?k=" + second};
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
          return err.find(input_dropped_line(sent - INPUT_CHANNEL_CAPACITY - 1) + "\n") != std::string::npos ||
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

// What a page of another site, a rebinding name or a plain client gets: the
// answer, and whether its input line reached the desktop. Each "/input" row
// types a letter of its own, so the typed text shows which rows got through.
TEST_F(EngineHttp, HostileRequestsAreRefusedAndNothingOfThemIsApplied) {
  test::Xvfb x;
  test::XInputRecorder recorder(x.display());
  // Started with a low soft limit and a higher hard one: the engine raises it.
  start_engine(x.display(), {"--no-tray"}, {}, {"prlimit", "--nofile=1024:4096"});
  ASSERT_TRUE(wait_for_line(running_line(), 30s)) << out_text();
  EXPECT_EQ(soft_open_file_limit(engine->pid()), "4096");

  const std::string k = "?k=" + std::string(TOKEN);
  const std::string own = "127.0.0.1:8080";
  const std::string rebind = "rebind.example:8080";
  const std::string name = machine_name();
  ASSERT_FALSE(name.empty());
  struct Row {
    std::string name;
    std::string method;
    std::string target;
    std::optional<std::string> host;
    std::string headers;
    std::string status;
    std::string body;  // the whole body, or for pages a part of it
  };
  const std::string not_found = "HTTP/1.1 404 Not Found";
  const std::string ok = "HTTP/1.1 200 OK";
  const std::string page = "<title>Corvel</title>";
  const std::vector<Row> rows = {
      {"cross-origin text/plain", "POST", "/input" + k, own,
       "Origin: http://evil.example\r\nContent-Type: text/plain\r\n", not_found, "Not found"},
      {"cross-origin form", "POST", "/input" + k, own,
       "Origin: http://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n", not_found, "Not found"},
      {"opaque origin", "POST", "/input" + k, own, "Origin: null\r\nContent-Type: text/plain\r\n", not_found,
       "Not found"},
      {"cross-site fetch", "POST", "/input" + k, own, "Sec-Fetch-Site: cross-site\r\n", not_found, "Not found"},
      {"same-site fetch", "POST", "/input" + k, own, "Sec-Fetch-Site: same-site\r\n", not_found, "Not found"},
      {"rebinding /", "GET", "/" + k, rebind, "", not_found, "Not found"},
      {"rebinding /frame.jpg", "GET", "/frame.jpg" + k, rebind, "", not_found, "Not found"},
      {"rebinding /cursor", "GET", "/cursor" + k, rebind, "", not_found, "Not found"},
      {"rebinding /input", "POST", "/input" + k, rebind,
       "Origin: http://" + rebind + "\r\nSec-Fetch-Site: same-origin\r\n", not_found, "Not found"},
      {"rebinding /rtc", "GET", "/rtc" + k, rebind, "", not_found, "Not found"},
      {"rebinding dev route", "GET", "/" + dev_room_code() + k, rebind, "", not_found, "Not found"},
      {"no Host", "POST", "/input" + k, std::nullopt, "", not_found, "Not found"},
      {"the page's own", "POST", "/input" + k, own, "Origin: http://" + own + "\r\nSec-Fetch-Site: same-origin\r\n",
       ok, "ok"},
      {"typed address", "POST", "/input" + k, own, "", ok, "ok"},
      {"IPv6 literal", "POST", "/input" + k, "[::1]:8080", "Origin: http://[::1]:8080\r\n", ok, "ok"},
      {"IPv6 literal /cursor", "GET", "/cursor" + k, "[::1]:8080", "", ok, "0.5 0.5"},
      {"localhost", "POST", "/input" + k, "localhost:8080", "Origin: http://localhost:8080\r\n", ok, "ok"},
      {"host name", "POST", "/input" + k, name + ":8080", "Origin: http://" + name + ":8080\r\n", ok, "ok"},
      {"host name .local page", "GET", "/" + k, name + ".local", "", ok, page},
      {"cross-site link to the page", "GET", "/" + k, own,
       "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", ok, page},
  };
  std::string typed_expected;
  char letter = 'a';
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool input = row.target.starts_with("/input");
    const std::string body = input ? std::string("t ") + letter : "";
    const std::string request = row.method + " " + row.target + " HTTP/1.1\r\n" +
                                (row.host ? "Host: " + *row.host + "\r\n" : "") + row.headers +
                                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
    const std::string response = http_exchange(request).value_or("");
    EXPECT_EQ(status_line(response), row.status) << response;
    if (row.body == page) {
      EXPECT_NE(body_of(response).find(page), std::string::npos);
    } else if (row.target.starts_with("/cursor") && row.status == ok) {
      EXPECT_NE(body_of(response).find(' '), std::string::npos) << response;
    } else {
      EXPECT_EQ(body_of(response), row.body);
    }
    if (input && row.status == ok) typed_expected += letter;
    if (input) ++letter;
  }
  // A last line from the page's own origin; everything before it has been applied by then.
  ASSERT_EQ(body_of(http_exchange("POST /input" + k + " HTTP/1.1\r\nHost: " + own +
                                  "\r\nContent-Length: 3\r\nConnection: close\r\n\r\nt z")
                        .value_or("")),
            "ok");
  EXPECT_TRUE(recorder.wait_for([](const test::RecordedInput& r) { return r.text.ends_with('z'); }));
  EXPECT_EQ(recorder.recorded().text, typed_expected + "z");
  stop_engine_cleanly();
}

// Idle connections from one address, re-opened as soon as the server closes
// them, held from `from` until stopped.
class ConnectionFlood {
 public:
  ConnectionFlood(std::size_t count, const char* from) : from_(from) {
    for (std::size_t i = 0; i < count; ++i) fds_.push_back(open_one());
    thread_ = std::thread([this] { run(); });
  }
  ~ConnectionFlood() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  std::size_t reopened() const { return reopened_.load(); }
  std::size_t failed_opens() const { return failed_.load(); }

 private:
  int open_one() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
      ++failed_;
      return -1;
    }
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from_, &source.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(LOCAL_HTTP_PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
      ++failed_;
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Closed with a reset, so that no end of it lingers in TIME_WAIT.
  static void drop(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
  }
  void run() {
    std::vector<pollfd> polled(fds_.size());
    const auto end = std::chrono::steady_clock::now() + 120s;  // bounded, whatever the test does
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      for (std::size_t i = 0; i < fds_.size(); ++i) polled[i] = {fds_[i], POLLIN, 0};
      if (::poll(polled.data(), polled.size(), 50) < 0) continue;
      for (std::size_t i = 0; i < fds_.size() && !stop_; ++i) {
        if (fds_[i] >= 0 && polled[i].revents == 0) continue;
        char byte;
        if (fds_[i] >= 0 && ::recv(fds_[i], &byte, 1, MSG_DONTWAIT) > 0) continue;  // never sent anything
        if (fds_[i] >= 0) drop(fds_[i]);
        fds_[i] = open_one();
        ++reopened_;
      }
    }
  }

  const char* from_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::atomic<std::size_t> failed_{0};
  std::thread thread_;
};

// The engine at a desktop's usual soft limit of open files (hard too, so it
// stays there) under 1,500 idle connections from one address: another
// address is still answered, and a WebRTC viewer still gets in.
TEST(EngineHttpFlood, IdleConnectionsFromOneAddressStarveNobodyElse) {
  test::enter_test_network();
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  own.rlim_cur = own.rlim_max = std::max<rlim_t>(own.rlim_max, 8192);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0) << "the flood needs descriptors of its own";

  e2e::EngineSessionOptions options;
  options.with_pulse = false;
  options.launcher = {"prlimit", "--nofile=1024:1024"};
  e2e::EngineSession session(options);
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(session.wait_line(running_line(), 0, 30s)) << session.output();
  EXPECT_EQ(soft_open_file_limit(session.engine_pid()), "1024");

  ConnectionFlood flood(1500, "127.0.0.2");
  ASSERT_TRUE(test::eventually([&] { return flood.reopened() >= 1500 - CONNECTIONS_PER_ADDRESS; }, 30s, 50ms))
      << "the server closed only " << flood.reopened() << " of the connections beyond the bound";
  const std::string cursor = "/cursor?k=" + local_access_token();
  for (int i = 0; i < 5; ++i) {
    const std::string response = http_get(cursor).value_or("");
    EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK") << "request " << i << ": " << response;
  }
  EXPECT_TRUE(session.connect("flooded")) << session.error();
  const std::size_t reopened = flood.reopened();
  EXPECT_TRUE(test::eventually([&] { return flood.reopened() > reopened; }, 10s, 50ms)) << "the flood went on";
  EXPECT_EQ(flood.failed_opens(), 0U) << "every connection was accepted before it was closed";
  EXPECT_TRUE(session.wait_line("viewer authenticated", 0, 1s)) << session.output();
}

}  // namespace
}  // namespace corvel

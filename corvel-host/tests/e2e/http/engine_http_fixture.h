// The engine program with its local viewer server, in a private network
// namespace with private user folders: the fixture and helpers of its tests.
#pragma once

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
#include "http/connection_limits.h"
#include "http/local_http_start.h"
#include "http/local_routes.h"
#include "engine_session.h"
#include "signaling_service.h"
#include "support/child_process.h"
#include "support/local_http_client.h"
#include "test/files.h"
#include "test/temp_folder.h"
#include "support/test_network.h"
#include "support/user_folders.h"
#include "support/x_input_recorder.h"
#include "support/x_painter.h"
#include "support/xvfb.h"
#include "test/eventually.h"
#include "viewer/signaling/signaling_messages.h"

namespace corvel::engine_http {

using namespace std::chrono_literals;
using nlohmann::json;

inline constexpr std::string_view TOKEN = "eng1ne-T0ken";
inline const std::filesystem::path HARNESS =
    std::filesystem::path(CORVEL_BROWSER_HARNESS) / "local_viewer.mjs";
inline const std::string BASE_URL = "http://127.0.0.1:" + std::to_string(LOCAL_HTTP_PORT);

// A whole exchange with the engine's server on loopback: the response, or
// none when nothing listens.
inline std::optional<std::string> http_exchange(const std::string& request) {
  return test::http_exchange_on(LOCAL_HTTP_PORT, request);
}

inline std::optional<std::string> http_get(const std::string& target) {
  return http_exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n");
}

inline std::optional<std::string> http_post(const std::string& target, const std::string& body) {
  return http_exchange("POST " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
}

// A POST of `body` to "/input": the status line, or none.
inline std::optional<std::string> http_post_input(const std::string& body) {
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

using test::body_of;
using test::status_line;

// The soft limit of open files of process `pid`, as the system shows it.
inline std::string soft_open_file_limit(pid_t pid) {
  const std::string limits = test::read_file("/proc/" + std::to_string(pid) + "/limits");
  const std::size_t at = limits.find("Max open files");
  if (at == std::string::npos) return {};
  std::istringstream line(limits.substr(at + 14));
  std::string soft;
  line >> soft;
  return soft;
}

inline std::string machine_name() {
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
  bool saw_line(const std::string& line) const {
    return std::find(out.begin(), out.end(), line) != out.end();
  }
  std::string out_text() const {
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
  }

  // Waits until standard error holds `text` (a whole line when it ends with a line end).
  bool wait_for_error_text(const std::string& text, std::chrono::milliseconds limit) const {
    return test::eventually([&] { return test::read_file(err_file()).find(text) != std::string::npos; },
                            limit, 50ms);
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
inline bool wait_for_harness(test::ChildProcess& browser, const std::function<bool(const json&)>& done,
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

inline bool pixel_near(const json& msg, int r, int g, int b) {
  if (!msg.contains("pixel")) return false;
  const auto& p = msg["pixel"];
  return std::abs(p[0].get<int>() - r) < 40 && std::abs(p[1].get<int>() - g) < 40 &&
         std::abs(p[2].get<int>() - b) < 40;
}

}  // namespace corvel::engine_http

// End to end: the engine program registers with the test signaling service,
// a real headless Chromium joins through it, proves the password and gets
// the control reports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

#include "signaling_service.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_network.h"
#include "support/user_folders.h"
#include "support/xvfb.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// From the build: __FILE__ is relative under ccache's base folder.
const std::filesystem::path BROWSER_HARNESS = CORVEL_BROWSER_HARNESS;

// Reads the engine's standard output until a line containing `needle`.
bool wait_for_line(test::ChildProcess& engine, const std::string& needle, std::string& seen,
                   std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto line = engine.read_line(200);
    if (!line) continue;
    seen += *line + "\n";
    if (line->find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(EngineEndToEnd, BrowserJoinsThroughTheServiceAuthenticatesAndGetsReports) {
  ASSERT_TRUE(std::filesystem::exists(BROWSER_HARNESS / "node_modules/playwright-core"))
      << "scripts/install-deps test installs the browser harness";
  test::enter_test_network();
  test::UserFolders folders;
  test::TempDir dir;
  test::Xvfb x;
  e2e::ServiceOptions service_options;
  service_options.answer_turn_cred = false;
  e2e::SignalingService service(dir.path(), service_options);

  test::ChildOptions options;
  options.env = folders.env();
  options.env["DISPLAY"] = x.display();
  options.env["CORVEL_SIGNALING_URL"] = service.url();
  options.env["CORVEL_EXTRA_CA_FILE"] = service.ca_file().string();
  options.env["CORVEL_STUN_SERVER_URL"] = "stun:10.77.0.1:3478";
  test::CommandResult identity_run = test::run_command({CORVEL_HOST_BINARY, "--print-identity"}, options);
  ASSERT_EQ(identity_run.exit_code, 0);
  json identity = json::parse(identity_run.out);
  const std::string host_id = identity["host_id"];
  const std::string password = identity["password"];

  options.capture_stdout = true;
  // Standard error goes to a file, which never fills up as a pipe would.
  const auto engine_err = dir.path() / "engine.err";
  test::ChildProcess engine(
      {"sh", "-c", "exec \"$0\" --no-tray 2>\"$1\"", CORVEL_HOST_BINARY, engine_err.string()}, options);
  std::string out;
  ASSERT_TRUE(wait_for_line(engine, "webrtc: registered as '" + identity["display_id"].get<std::string>() +
                                        "', waiting for a viewer…",
                            out, 30s))
      << out;

  // The service pairs the viewer once it has the host's "register".
  bool registered = false;
  while (!registered) {
    auto text = service.next_host_text(10000ms);
    ASSERT_TRUE(text.has_value()) << out;
    registered = json::parse(*text, nullptr, false).value("type", "") == "register";
  }
  service.viewer_join(host_id);
  std::optional<std::string> offer;
  const auto offer_deadline = std::chrono::steady_clock::now() + 30s;
  while (!offer && std::chrono::steady_clock::now() < offer_deadline) {
    auto frame = service.next_viewer_frame(1000ms);
    if (!frame) continue;
    json msg = json::parse(*frame, nullptr, false);
    if (msg.value("type", "") == "signal" && msg["data"].value("kind", "") == "offer") {
      offer = msg["data"]["sdp"].get<std::string>();
    }
  }
  if (!offer) wait_for_line(engine, "never printed", out, 2s);
  ASSERT_TRUE(offer.has_value()) << out;
  const auto offer_file = dir.path() / "offer.sdp";
  std::ofstream(offer_file) << *offer;

  test::ChildOptions browser_options;
  browser_options.capture_stdout = true;
  test::ChildProcess browser({"node", (BROWSER_HARNESS / "chromium_viewer.mjs").string(),
                              offer_file.string(), password},
                             browser_options);
  std::vector<std::string> ctrl;
  bool closed_by_page = false;
  std::string error;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!closed_by_page && error.empty() && std::chrono::steady_clock::now() < end) {
    auto line = browser.read_line(500);
    if (!line) continue;
    json msg = json::parse(*line, nullptr, false);
    if (msg.contains("error")) error = msg["error"];
    if (msg.contains("answer")) {
      service.viewer_send(json{{"type", "signal"}, {"data", {{"kind", "answer"}, {"sdp", msg["answer"]}}}}.dump());
    }
    if (msg.contains("candidate")) {
      service.viewer_send(json{{"type", "signal"},
                               {"data",
                                {{"kind", "ice"},
                                 {"candidate", msg["candidate"]},
                                 {"sdpMid", msg.value("sdpMid", "")},
                                 {"sdpMLineIndex", msg.value("sdpMLineIndex", 0)}}}}
                              .dump());
    }
    if (msg.value("label", "") == "ctrl") ctrl.push_back(msg["message"]);
    if (msg.contains("closed")) closed_by_page = true;
  }
  const bool authenticated = wait_for_line(engine, "webrtc: viewer authenticated", out, 10s);
  const bool ended = wait_for_line(engine, "state -> ", out, 1s) &&
                     (out.find("-> Failed") != std::string::npos || out.find("-> Closed") != std::string::npos ||
                      wait_for_line(engine, "-> Closed", out, 60s) || out.find("-> Failed") != std::string::npos);
  browser.kill_now(SIGTERM);
  (void)browser.wait(10000);
  // Stopped as the shell stops it, so the sanitizer build checks its leaks.
  engine.kill_now(SIGTERM);
  const std::optional<int> engine_exit = engine.wait(60000);
  const std::string engine_stderr = test::read_file(engine_err);

  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(closed_by_page) << out;
  ASSERT_GE(ctrl.size(), 4U) << out;
  EXPECT_EQ(ctrl[0], "auth ok\n");
  EXPECT_EQ(ctrl[1], "dim 1920 1080");
  EXPECT_EQ(ctrl[2], "mons 2");
  EXPECT_EQ(ctrl[3].rfind("cur ", 0), 0U) << ctrl[3];
  EXPECT_TRUE(authenticated) << out;
  EXPECT_TRUE(ended) << out;
  EXPECT_NE(out.find("webrtc: viewer joined — creating offer"), std::string::npos) << out;
  EXPECT_EQ(engine_exit, 0) << engine_stderr;
  EXPECT_EQ(engine_stderr.find("Sanitizer"), std::string::npos) << engine_stderr;
  EXPECT_EQ(engine_stderr.find("runtime error"), std::string::npos) << engine_stderr;
}

}  // namespace
}  // namespace corvel

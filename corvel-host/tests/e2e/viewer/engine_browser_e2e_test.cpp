// End to end: the engine program registers with the test signaling service,
// a real headless browser (Chromium, Firefox) joins through it, proves the
// password and gets the control reports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "browser_viewer_session.h"
#include "signaling_service.h"
#include "stun_responder.h"
#include "support/child_process.h"
#include "support/test_network.h"
#include "support/user_folders.h"
#include "support/xvfb.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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

// The real clients, by the harness's name for them.
class EngineEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EngineEndToEnd, BrowserJoinsThroughTheServiceAuthenticatesAndGetsReports) {
  ASSERT_TRUE(e2e::browser_harness_installed()) << "scripts/install-deps test installs the browser harness";
  test::enter_test_network();
  test::UserFolders folders;
  test::TempFolder dir;
  test::Xvfb x;
  e2e::ServiceOptions service_options;
  service_options.answer_turn_cred = false;
  e2e::SignalingService service(dir.path(), service_options);
  e2e::StunResponder stun;
  ASSERT_TRUE(stun.ok());

  test::ChildOptions options;
  options.env = folders.env();
  options.env["DISPLAY"] = x.display();
  options.env["CORVEL_SIGNALING_URL"] = service.url();
  options.env["CORVEL_EXTRA_CA_FILE"] = service.ca_file().string();
  options.env["CORVEL_STUN_SERVER_URL"] = e2e::TEST_STUN_URL;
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
  ASSERT_TRUE(wait_for_line(
      engine,
      "webrtc: registered as '" + identity["display_id"].get<std::string>() + "', waiting for a viewer…", out,
      30s))
      << out;

  e2e::ViewerSession viewer =
      e2e::run_browser_viewer(service, host_id, password, dir.path(), 90s, GetParam());
  const bool authenticated = wait_for_line(engine, "webrtc: viewer authenticated", out, 10s);
  const bool ended =
      wait_for_line(engine, "state -> ", out, 1s) &&
      (out.find("-> Failed") != std::string::npos || out.find("-> Closed") != std::string::npos ||
       wait_for_line(engine, "-> Closed", out, 60s) || out.find("-> Failed") != std::string::npos);
  // Stopped as the shell stops it, so the sanitizer build checks its leaks.
  engine.kill_now(SIGTERM);
  const std::optional<int> engine_exit = engine.wait(60000);
  const std::string engine_stderr = test::read_file(engine_err);

  ASSERT_TRUE(viewer.error.empty()) << viewer.error << "\n" << out;
  const std::vector<std::string>& ctrl = viewer.ctrl;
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

INSTANTIATE_TEST_SUITE_P(Browsers, EngineEndToEnd, ::testing::Values("chromium", "firefox"),
                         [](const ::testing::TestParamInfo<std::string>& browser) { return browser.param; });

}  // namespace
}  // namespace corvel

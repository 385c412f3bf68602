// The connected state with the real engine and a real browser viewer: a
// headless Chromium joins through the test signaling service, proves the
// password and closes its connection; the shell's state follows the engine's
// marker lines up and down again.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "browser_viewer_session.h"
#include "commands/engine_commands.h"
#include "engine/supervisor.h"
#include "support/engine_beside.h"
#include "test/files.h"
#include "viewer_world.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

TEST(ConnectedState, FollowsARealBrowserViewer) {
  ASSERT_TRUE(std::filesystem::exists(e2e::browser_harness() / "node_modules/playwright-core"))
      << "scripts/install-deps test installs the browser harness";
  test::ViewerWorld world;
  AppState state;
  state.locate_engine = []() -> Result<std::filesystem::path> {
    return std::filesystem::path(CORVEL_HOST_BINARY);
  };
  ShellRuntime runtime;
  auto login = StartAtLogin::create({"--minimized"});
  std::promise<Result<Identity>> booted;
  runtime.spawn([&]() -> asio::awaitable<void> { booted.set_value(co_await boot(state, runtime, *login)); });
  auto identity_future = booted.get_future();
  ASSERT_EQ(identity_future.wait_for(60s), std::future_status::ready);
  Result<Identity> identity = identity_future.get();
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  EXPECT_FALSE(state.connected->load());

  // Samples the state while the viewer comes and goes.
  std::atomic<bool> sampling{true};
  std::atomic<bool> seen_connected{false};
  std::thread sampler([&] {
    while (sampling) {
      if (state.connected->load()) seen_connected = true;
      std::this_thread::sleep_for(1ms);
    }
  });
  const e2e::ViewerSession viewer =
      e2e::run_browser_viewer(world.service, identity->host_id, identity->password, world.folder.path(), 90s);
  const auto log_path = world.log_path();
  const bool authenticated = test::eventually(
      [&] { return corvel::test::read_file(log_path).find("viewer authenticated") != std::string::npos; },
      10s);
  const bool cleared = test::eventually([&] { return !state.connected->load(); }, 60s);
  sampling = false;
  sampler.join();
  stop_engine(state);

  const std::string log = corvel::test::read_file(log_path);
  ASSERT_TRUE(viewer.error.empty()) << viewer.error << "\n" << log;
  ASSERT_FALSE(viewer.ctrl.empty()) << log;
  EXPECT_EQ(viewer.ctrl.front(), "auth ok\n");
  EXPECT_TRUE(authenticated) << log;
  EXPECT_TRUE(seen_connected) << log;
  EXPECT_TRUE(cleared) << log;
  EXPECT_TRUE(log.find("-> Closed") != std::string::npos || log.find("-> Failed") != std::string::npos)
      << log;
}

}  // namespace
}  // namespace corvel::shell

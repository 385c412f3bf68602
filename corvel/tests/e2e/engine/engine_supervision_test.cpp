// boot, rotate and the held engine, with the real engine beside the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/engine_commands.h"
#include "engine/output_watcher.h"
#include "engine/supervisor.h"
#include "support/engine_beside.h"
#include "test/files.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// The pairing banner's closing line, printed after its password line.
const std::string BANNER_END = "  " + std::string(26, '=') + "\n";

class EngineSupervision : public ::testing::Test {
 protected:
  EngineSupervision() {
    state.locate_engine = [this]() -> Result<std::filesystem::path> { return engine.launcher(); };
  }
  ~EngineSupervision() override { stop_engine(state); }

  using Command = asio::awaitable<Result<Identity>> (*)(AppState&, ShellRuntime&, StartAtLogin&);
  Result<Identity> call(Command command) {
    std::promise<Result<Identity>> done;
    runtime.spawn(
        [&]() -> asio::awaitable<void> { done.set_value(co_await command(state, runtime, *login)); });
    auto answer = done.get_future();
    if (answer.wait_for(60s) != std::future_status::ready) return fail("no answer");
    return answer.get();
  }

  std::string log_text() const {
    return corvel::test::read_file(engine.config_home() / "Corvel" / "engine.log");
  }

  test::EngineBeside engine;  // first: it sets the user folders the others use
  AppState state;
  ShellRuntime runtime;
  std::unique_ptr<StartAtLogin> login = StartAtLogin::create({"--minimized"});
};

// True when `text` is `size` characters, each one that `allowed` accepts.
bool made_of(const std::string& text, std::size_t size, const std::function<bool(char)>& allowed) {
  return text.size() == size && std::all_of(text.begin(), text.end(), allowed);
}

void expect_identity_form(const Identity& identity) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto id_char = [&](char c) { return digit(c) || (c >= 'A' && c <= 'Z'); };
  EXPECT_TRUE(made_of(identity.host_id, 11, id_char)) << identity.host_id;
  EXPECT_EQ(identity.display_id, identity.host_id.substr(0, 3) + "-" + identity.host_id.substr(3, 4) + "-" +
                                     identity.host_id.substr(7));
  EXPECT_TRUE(made_of(identity.password, 8, digit)) << identity.password;
  EXPECT_EQ(identity.link, "https://site.example/connect#" + identity.host_id);
  EXPECT_FALSE(identity.recovered);
}

TEST_F(EngineSupervision, BootGivesTheIdentityAndOneEngine) {
  EXPECT_FALSE(state.connected->load());
  auto first = call(&boot);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  expect_identity_form(*first);
  EXPECT_FALSE(first->autostart);
  EXPECT_EQ(engine.wait_for_running(1, 10s), 1U);

  auto second = call(&boot);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(*second, *first);
  // A second engine would have shown up by now, and one meeting the lock leaves within 1.5 s.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(engine.running().size(), 1U);
  EXPECT_TRUE(state.engine.holds());
}

TEST_F(EngineSupervision, TheLogNeverHoldsThePassword) {
  auto identity = call(&boot);
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  ASSERT_TRUE(test::eventually([&] { return log_text().find(BANNER_END) != std::string::npos; }, 20s))
      << log_text();
  const std::string log = log_text();
  EXPECT_NE(log.find(identity->link), std::string::npos) << log;
  EXPECT_NE(log.find(identity->display_id), std::string::npos) << log;
  EXPECT_EQ(log.find("  Password:"), std::string::npos) << log;
  EXPECT_EQ(log.find(identity->password), std::string::npos) << log;
}

TEST_F(EngineSupervision, RotateChangesThePasswordAndEndsWithOneEngine) {
  auto before = call(&boot);
  ASSERT_TRUE(before.has_value()) << before.error().message;
  ASSERT_EQ(engine.wait_for_running(1, 10s), 1U);
  const long old_pid = engine.running().front();

  auto after = call(&rotate);
  ASSERT_TRUE(after.has_value()) << after.error().message;
  EXPECT_EQ(after->host_id, before->host_id);
  EXPECT_NE(after->password, before->password);
  EXPECT_FALSE(state.connected->load());

  // Had the new engine met the old one's lock it would leave within 1.5 s.
  std::this_thread::sleep_for(2500ms);
  const auto running = engine.running();
  ASSERT_EQ(running.size(), 1U);
  EXPECT_NE(running.front(), old_pid);
  // The new engine's own log, with the new identity's banner.
  ASSERT_TRUE(test::eventually([&] { return log_text().find(BANNER_END) != std::string::npos; }, 20s));
  EXPECT_EQ(log_text().find("already running"), std::string::npos) << log_text();
}

TEST_F(EngineSupervision, RotateWithoutTheEngineFileEndsTheEngine) {
  ASSERT_TRUE(call(&boot).has_value());
  ASSERT_EQ(engine.wait_for_running(1, 10s), 1U);
  std::filesystem::remove(engine.launcher());
  state.locate_engine = [this] { return find_engine_in(engine.launcher().parent_path()); };

  auto after = call(&rotate);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().message, "engine not found next to " + engine.launcher().parent_path().string());
  EXPECT_EQ(engine.wait_for_running(0, 10s), 0U);
  EXPECT_FALSE(state.engine.holds());
}

TEST_F(EngineSupervision, BootShowsTheShellsLoginState) {
  // The engine's own entry is the shared one.
  auto on = run_captured(engine.launcher(), {"--autostart-on"});
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(on->out, "auto-start enabled: true\n");
  auto identity = call(&boot);
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  EXPECT_TRUE(identity->autostart);
}

TEST_F(EngineSupervision, StopEndsTheEngineAndKeepsTheConnectedState) {
  ASSERT_TRUE(call(&boot).has_value());
  ASSERT_EQ(engine.wait_for_running(1, 10s), 1U);
  state.connected->store(true);
  stop_engine(state);
  EXPECT_EQ(engine.wait_for_running(0, 10s), 0U);
  EXPECT_TRUE(state.connected->load());
  stop_engine(state);  // nothing left to stop
}

TEST_F(EngineSupervision, AStopIsFinalEvenForABootInFlight) {
  // The exit request comes while the first boot still reads the identity.
  std::promise<void> reached;
  std::promise<void> go_on;
  std::shared_future<void> released = go_on.get_future().share();
  state.locate_engine = [&, released,
                         first = std::make_shared<std::once_flag>()]() -> Result<std::filesystem::path> {
    std::call_once(*first, [&] {
      reached.set_value();
      released.wait();
    });
    return engine.launcher();
  };
  std::promise<Result<Identity>> done;
  runtime.spawn([&]() -> asio::awaitable<void> { done.set_value(co_await boot(state, runtime, *login)); });
  ASSERT_EQ(reached.get_future().wait_for(60s), std::future_status::ready);
  stop_engine(state);
  go_on.set_value();
  auto answer = done.get_future();
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  auto identity = answer.get();
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message, SHELL_ENDING_TEXT);
  EXPECT_FALSE(state.engine.holds());
  EXPECT_TRUE(engine.running().empty());
  // Nor does a later command start one.
  auto rotated = call(&rotate);
  ASSERT_FALSE(rotated.has_value());
  EXPECT_EQ(rotated.error().message, SHELL_ENDING_TEXT);
  EXPECT_TRUE(engine.running().empty());
}

}  // namespace
}  // namespace corvel::shell

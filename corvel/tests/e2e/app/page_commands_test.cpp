// The page's commands through the shell's own dispatcher, answering as the
// page gets them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/page_commands.h"
#include "common/own_path.h"
#include "engine/supervisor.h"
#include "support/engine_beside.h"
#include "support/eventually.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// The answers in the order the page receives them.
class PageAnswers {
 public:
  PageCall call(const std::string& name, const std::string& args = "{}") {
    return PageCall{name, args, [this](Result<std::string> answer) {
                      std::lock_guard guard(lock_);
                      answers_.push_back(std::move(answer));
                      arrived_.notify_all();
                    }};
  }

  // Waits until `count` answers have come; false when they have not in `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, limit, [&] { return answers_.size() >= count; });
  }

  std::vector<Result<std::string>> all() {
    std::lock_guard guard(lock_);
    return answers_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Result<std::string>> answers_;
};

// The dispatcher with the services the shell gives it; the engine is found
// where `locate` says.
class PageCommands : public ::testing::Test {
 protected:
  explicit PageCommands(EngineLocator locate) { state.locate_engine = std::move(locate); }
  ~PageCommands() override {
    stop_engine(state);
    end_one_shot_runs(state);
    runtime.join();
  }

  bool dispatch(PageCall call) { return dispatch_command(services, call); }

  AppState state;
  ShellRuntime runtime;
  std::unique_ptr<StartAtLogin> login = StartAtLogin::create({"--minimized"});
  std::unique_ptr<ClipboardWriter> clipboard = ClipboardWriter::create();
  CommandServices services{state,
                           runtime,
                           *login,
                           *clipboard,
                           [](const std::string&) -> Result<void> { return {}; },
                           [](std::chrono::milliseconds) {}};
  PageAnswers page;
};

// A scripted engine: its password is a counter in a file that
// "--rotate-password" counts up; its first "--print-identity" reads the
// password, then waits for the file "go"; the long-running one says which
// password it holds.
constexpr const char* SCRIPTED_ENGINE = R"(#!/bin/sh
dir=$(dirname "$0")
pw=$(cat "$dir/password")
case "$1" in
--rotate-password)
  echo $((pw + 1)) >"$dir/password.part" && mv "$dir/password.part" "$dir/password"
  echo "{\"password\":\"$((pw + 1))\"}" ;;
--print-identity)
  if mkdir "$dir/first-read" 2>/dev/null; then
    while [ ! -e "$dir/go" ]; do sleep 0.05; done
  fi
  echo "{\"autostart\":false,\"display_id\":\"ABC-DEFG-HIJK\",\"host_id\":\"ABCDEFGHIJK\",\"link\":\"https://site.example/connect#ABCDEFGHIJK\",\"password\":\"$pw\",\"recovered\":false}" ;;
--no-tray)
  echo "holds $pw"
  exec sleep 600 ;;
esac
)";

struct ScriptedEngine {
  ScriptedEngine() {
    setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    program = folder.write("engine/corvel-host", SCRIPTED_ENGINE);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    folder.write("engine/password", "10000001\n");
  }

  std::string log_text() const {
    return corvel::test::read_file(folder.path() / "config" / "Corvel" / "engine.log");
  }

  corvel::test::TempFolder folder;
  std::filesystem::path program;
};

// First among the bases: the commands and their engines end before its folder goes.
class ScriptedEngineCommands : protected ScriptedEngine, public PageCommands {
 protected:
  ScriptedEngineCommands() : PageCommands([this]() -> Result<std::filesystem::path> { return program; }) {}
};

std::string password_of(const Result<std::string>& answer) {
  if (!answer) return "error: " + answer.error().message;
  return nlohmann::json::parse(*answer).value("password", "");
}

TEST_F(ScriptedEngineCommands, RotateDuringTheFirstIdentityReadLeavesPageAndEngineAgreeing) {
  ASSERT_TRUE(dispatch(page.call("boot")));
  ASSERT_TRUE(
      test::eventually([&] { return std::filesystem::exists(program.parent_path() / "first-read"); }, 20s));
  // The person presses "rotate" while the page's first identity read runs.
  ASSERT_TRUE(dispatch(page.call("rotate")));
  // The read goes on once the rotation has answered, or has had time to.
  (void)page.wait_for(1, 3s);
  folder.write("engine/go", "");
  ASSERT_TRUE(page.wait_for(2, 30s));

  const auto answers = page.all();
  ASSERT_EQ(answers.size(), 2U);
  for (const auto& answer : answers) ASSERT_TRUE(answer.has_value()) << answer.error().message;
  // The page shows the last answer it got; the engine runs with that password.
  const std::string shown = password_of(answers.back());
  EXPECT_EQ(shown, "10000002");
  EXPECT_TRUE(test::eventually([&] { return log_text() == "holds " + shown + "\n"; }, 10s)) << log_text();
  EXPECT_TRUE(state.engine.holds());
}

TEST_F(ScriptedEngineCommands, SetAutostartSwitchesTheLoginEntry) {
  const auto entry = folder.path() / "config" / "autostart" / "Corvel.desktop";
  struct Step {
    std::string args;
    std::string answer;  // the JSON answer, or the start of the error text
    bool ok;
    bool entry_after;
  };
  const Step steps[] = {
      {R"({"on":true})", "true", true, true},
      {R"({"on":true})", "true", true, true},  // written again
      {R"({"on":"yes"})", "invalid args `on` for command `set_autostart`: invalid type", false, true},
      {R"({})", "invalid args `on` for command `set_autostart`: missing required key on", false, true},
      {R"({"on":false})", "false", true, false},
      {R"({"on":false})", "No such file or directory", false, false},  // no entry to delete
  };
  std::size_t count = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args);
    // Answered before the dispatcher returns.
    ASSERT_TRUE(dispatch(page.call("set_autostart", step.args)));
    const auto answers = page.all();
    ASSERT_EQ(answers.size(), ++count);
    const auto& answer = answers.back();
    ASSERT_EQ(answer.has_value(), step.ok) << (answer ? *answer : answer.error().message);
    if (step.ok) {
      EXPECT_EQ(*answer, step.answer);
    } else {
      EXPECT_TRUE(answer.error().message.starts_with(step.answer)) << answer.error().message;
    }
    EXPECT_EQ(std::filesystem::exists(entry), step.entry_after);
    if (step.entry_after) {
      EXPECT_NE(
          corvel::test::read_file(entry).find("\nExec=" + own_executable_path()->string() + " --minimized\n"),
          std::string::npos);
    }
  }
  // The name is exact.
  EXPECT_FALSE(dispatch(page.call("Set_autostart", R"({"on":true})")));
}

struct RealEngine {
  test::EngineBeside engine;
};

// The real engine beside the shell.
class EngineCommands : protected RealEngine, public PageCommands {
 protected:
  EngineCommands() : PageCommands([this]() -> Result<std::filesystem::path> { return engine.launcher(); }) {}
};

TEST_F(EngineCommands, RotateAnswersTheNewIdentityAndRunsOneEngine) {
  ASSERT_TRUE(dispatch(page.call("boot")));
  ASSERT_TRUE(dispatch(page.call("rotate")));
  ASSERT_TRUE(page.wait_for(2, 60s));
  const auto answers = page.all();
  ASSERT_TRUE(answers[0].has_value()) << answers[0].error().message;
  ASSERT_TRUE(answers[1].has_value()) << answers[1].error().message;
  const auto booted = nlohmann::json::parse(*answers[0]);
  const auto rotated = nlohmann::json::parse(*answers[1]);
  EXPECT_EQ(rotated["host_id"], booted["host_id"]);
  EXPECT_NE(rotated["password"], booted["password"]);
  // The identity the engine keeps now is the answered one.
  auto identity = run_captured(engine.launcher(), {"--print-identity"});
  ASSERT_TRUE(identity.has_value());
  EXPECT_NE(identity->out.find("\"password\":" + rotated["password"].dump()), std::string::npos)
      << identity->out;
  EXPECT_EQ(engine.wait_for_running(1, 10s), 1U);
  EXPECT_TRUE(state.engine.holds());
}

}  // namespace
}  // namespace corvel::shell

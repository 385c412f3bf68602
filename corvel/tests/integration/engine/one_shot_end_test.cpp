// The shell's end and the one-shot engine runs still going at that time.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <future>

#include "engine/supervisor.h"
#include "support/eventually.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

class OneShotEnd : public ::testing::Test {
 protected:
  // An engine whose one-shot run says where it is, then does `then`.
  void engine_doing(AppState& state, const std::string& then) {
    const auto engine = temp.write("corvel-host", "#!/bin/sh\necho started\necho $$ >" + pid_file().string() +
                                                      ".part && mv " + pid_file().string() + ".part " +
                                                      pid_file().string() + "\n" + then + "\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    state.locate_engine = [engine]() -> Result<std::filesystem::path> { return engine; };
  }

  std::future<Result<std::string>> print_identity(AppState& state) {
    auto done = std::make_shared<std::promise<Result<std::string>>>();
    auto answer = done->get_future();
    runtime.spawn([this, &state, done]() -> asio::awaitable<void> {
      std::vector<std::string> args = {"--print-identity"};
      done->set_value(co_await run_engine(runtime, state, std::move(args)));
    });
    return answer;
  }

  std::filesystem::path pid_file() const { return temp.path() / "pid"; }

  corvel::test::TempFolder temp;
  ShellRuntime runtime;
};

TEST_F(OneShotEnd, ARunIsWaitedForAtMostTheBoundThenEnded) {
  struct Case {
    std::string then;
    std::string output;
  };
  const Case cases[] = {
      {"exec sleep 600", "started\n"},  // hangs: ended after the wait
      {"sleep 1; echo ended", "started\nended\n"},  // ends by itself within the wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    AppState state;
    std::filesystem::remove(pid_file());
    engine_doing(state, c.then);
    auto answer = print_identity(state);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(pid_file()); }, 20s));
    const pid_t pid = std::stoi(corvel::test::read_file(pid_file()));

    end_one_shot_runs(state);
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    auto output = answer.get();
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(*output, c.output);
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the run is gone and reaped";

    // Nothing starts any more.
    auto later = print_identity(state);
    ASSERT_EQ(later.wait_for(20s), std::future_status::ready);
    auto refused = later.get();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, SHELL_ENDING_TEXT);
  }
}

}  // namespace
}  // namespace corvel::shell

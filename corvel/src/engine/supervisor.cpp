#include "engine/supervisor.h"

#include <thread>

#include "common/utf8.h"
#include "engine/output_watcher.h"

namespace corvel::shell {

asio::awaitable<Result<std::string>> run_engine(ShellRuntime& runtime, AppState& state,
                                                std::vector<std::string> args) {
  // Named before the co_await: no temporary of that expression outlives a suspension.
  std::function<Result<std::string>()> work = [&state, args = std::move(args)]() -> Result<std::string> {
    auto exe = state.locate_engine();
    if (!exe) return std::unexpected(exe.error());
    auto output = state.one_shots.run(*exe, args);
    if (!output) return std::unexpected(output.error());
    return lossy_utf8(output->out);
  };
  auto output = co_await runtime.run_blocking<std::string>(std::move(work));
  co_return output;
}

Result<void> start_engine(AppState& state) {
  return state.engine.start_if_empty([&]() -> Result<std::unique_ptr<Child>> {
    auto exe = state.locate_engine();
    if (!exe) return std::unexpected(exe.error());
    auto child = Child::start(*exe, {NO_TRAY_SWITCH});
    if (!child) return std::unexpected(child.error());
    state.connected->store(false);
    std::thread(watch_engine_output, engine_log_path(), (*child)->take_output(), state.connected).detach();
    return child;
  });
}

void stop_engine(AppState& state) {
  if (auto child = state.engine.close()) (void)child->terminate();
}

void end_one_shot_runs(AppState& state) { state.one_shots.end_within(ONE_SHOT_END_WAIT); }

}  // namespace corvel::shell

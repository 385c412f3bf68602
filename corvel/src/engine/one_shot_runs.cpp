#include "engine/one_shot_runs.h"

#include <algorithm>

#include "engine/app_state.h"

namespace corvel::shell {

Result<CapturedOutput> OneShotRuns::run(const std::filesystem::path& program,
                                        const std::vector<std::string>& args) {
  std::shared_ptr<OneShotRun> run;
  {
    // Started under the lock, so that no run slips past the end's sweep.
    std::lock_guard guard(lock_);
    if (closed_) return fail(SHELL_ENDING_TEXT);
    auto started = OneShotRun::start(program, args);
    if (!started) return std::unexpected(started.error());
    run = std::move(*started);
    running_.push_back(run);
  }
  CapturedOutput output = run->finish();
  std::lock_guard guard(lock_);
  std::erase(running_, run);
  changed_.notify_all();
  return output;
}

void OneShotRuns::end_within(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  closed_ = true;
  changed_.wait_for(guard, limit, [&] { return running_.empty(); });
  for (const auto& run : running_) (void)run->terminate();
}

}  // namespace corvel::shell

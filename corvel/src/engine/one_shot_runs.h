// The one-shot engine runs under way, so that the shell's end can bound its
// wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/process.h"

namespace corvel::shell {

class OneShotRuns {
 public:
  // Runs `program` once as run_captured does. After end_within() has begun,
  // nothing is started: SHELL_ENDING_TEXT.
  Result<CapturedOutput> run(const std::filesystem::path& program, const std::vector<std::string>& args);

  // Refuses further runs, waits at most `limit` for the runs under way to end
  // by themselves, then ends those still going.
  void end_within(std::chrono::milliseconds limit);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<OneShotRun>> running_;
  bool closed_ = false;
};

}  // namespace corvel::shell

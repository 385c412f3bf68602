// The shell's one state object: the long-running engine and whether a viewer
// is connected to it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "common/error.h"
#include "engine/engine_exe.h"
#include "engine/one_shot_runs.h"
#include "platform/process.h"

namespace corvel::shell {

// What a start answers once the shell has asked to end.
inline constexpr const char* SHELL_ENDING_TEXT = "the shell is ending";

// The held engine process. The lock is held only to test, take or store it
// (and for the quick start of a new one), never while anything is waited for.
class HeldEngine {
 public:
  // When nothing is held, runs `start` under the lock and holds what it
  // makes; when something is held, does nothing and succeeds. After close()
  // nothing is started: SHELL_ENDING_TEXT.
  Result<void> start_if_empty(const std::function<Result<std::unique_ptr<Child>>()>& start) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(SHELL_ENDING_TEXT);
    if (child_) return {};
    auto child = start();
    if (!child) return std::unexpected(child.error());
    child_ = std::move(*child);
    return {};
  }

  // The held process, leaving none.
  std::unique_ptr<Child> take() {
    std::lock_guard guard(lock_);
    return std::move(child_);
  }

  // The held process, leaving none for good: a command still in flight when
  // the shell ends must not start an engine that outlives it.
  std::unique_ptr<Child> close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    return std::move(child_);
  }

  bool holds() {
    std::lock_guard guard(lock_);
    return child_ != nullptr;
  }

 private:
  std::mutex lock_;
  std::unique_ptr<Child> child_;
  bool closed_ = false;
};

// Where the engine's program file is; normally next to the shell's own.
using EngineLocator = std::function<Result<std::filesystem::path>()>;

struct AppState {
  std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
  HeldEngine engine;
  OneShotRuns one_shots;
  EngineLocator locate_engine = find_engine_exe;
};

}  // namespace corvel::shell

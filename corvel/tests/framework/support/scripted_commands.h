// A command handler for tests: answers the page's calls from a table of
// scripted answers and records every call it is given.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/shell_app.h"

namespace corvel::shell::test {

struct RecordedCall {
  std::string name;
  std::string args_json;
};

class ScriptedCommands {
 public:
  using Answer = std::function<Result<std::string>(const PageCall&)>;
  ~ScriptedCommands();

  // The command answers at once, or from another thread when `later`.
  void on(const std::string& name, Answer answer, bool later = false);
  // The command is taken and its answer dropped unanswered.
  void drop(const std::string& name);
  // The command is taken and left pending until release_held().
  void hold(const std::string& name);
  // Drops the held calls' answers (on the event-loop thread, while the window lives).
  void release_held();

  CommandHandler handler();
  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls_of(const std::string& name) const;

 private:
  struct Entry {
    Answer answer;
    bool later = false;
    bool dropped = false;
    bool held = false;
  };
  bool handle(PageCall& call);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::vector<RecordedCall> calls_;
  std::vector<PageCall> held_;
  std::vector<std::thread> threads_;
};

}  // namespace corvel::shell::test

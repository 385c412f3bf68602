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
  // The command is taken but never answered.
  void drop(const std::string& name);

  CommandHandler handler();
  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls_of(const std::string& name) const;

 private:
  struct Entry {
    Answer answer;
    bool later = false;
    bool dropped = false;
  };
  bool handle(PageCall& call);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::vector<RecordedCall> calls_;
  std::vector<std::thread> threads_;
};

}  // namespace corvel::shell::test

#include "support/scripted_commands.h"

namespace corvel::shell::test {

ScriptedCommands::~ScriptedCommands() {
  for (std::thread& thread : threads_) thread.join();
}

void ScriptedCommands::on(const std::string& name, Answer answer, bool later) {
  std::lock_guard lock(mutex_);
  entries_[name] = Entry{std::move(answer), later, false, false};
}

void ScriptedCommands::drop(const std::string& name) {
  std::lock_guard lock(mutex_);
  entries_[name] = Entry{nullptr, false, true, false};
}

void ScriptedCommands::hold(const std::string& name) {
  std::lock_guard lock(mutex_);
  entries_[name] = Entry{nullptr, false, false, true};
}

void ScriptedCommands::release_held() {
  std::vector<PageCall> released;
  std::lock_guard lock(mutex_);
  released.swap(held_);
}

CommandHandler ScriptedCommands::handler() {
  return [this](PageCall& call) { return handle(call); };
}

bool ScriptedCommands::handle(PageCall& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back({call.name, call.args_json});
  auto entry = entries_.find(call.name);
  if (entry == entries_.end()) return false;
  if (entry->second.dropped) return true;  // the call object goes unanswered
  if (entry->second.held) {
    held_.push_back(std::move(call));
    return true;
  }
  if (entry->second.later) {
    threads_.emplace_back(
        [answer = entry->second.answer, call = std::move(call)] { call.answer(answer(call)); });
  } else {
    call.answer(entry->second.answer(call));
  }
  return true;
}

std::vector<RecordedCall> ScriptedCommands::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordedCall> ScriptedCommands::calls_of(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> out;
  for (const RecordedCall& call : calls_) {
    if (call.name == name) out.push_back(call);
  }
  return out;
}

}  // namespace corvel::shell::test

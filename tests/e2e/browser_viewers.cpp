#include "browser_viewers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "browser_viewer_session.h"

namespace corvel::e2e {

using nlohmann::json;

BrowserViewers::BrowserViewers() {
  if (!browser_harness_installed()) {
    throw std::runtime_error("the browser harness's npm packages are missing (scripts/install-deps test)");
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  test::ChildOptions options;
  options.capture_stdout = true;
  options.keep_fds = {fds[0]};
  node_ = std::make_unique<test::ChildProcess>(
      std::vector<std::string>{"node", (browser_harness() / "viewer_harness.mjs").string(),
                               std::to_string(fds[0])},
      options);
  close(fds[0]);
  command_fd_ = fds[1];
  reader_ = std::thread([this] { read_loop(); });
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return replies_.count(0) || ended_; }) ||
      ended_) {
    throw std::runtime_error("the browser harness did not start");
  }
}

BrowserViewers::~BrowserViewers() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  if (reader_.joinable()) reader_.join();
  if (command_fd_ >= 0) close(command_fd_);  // the harness closes its browsers and ends
  if (node_ && !node_->wait(15000)) node_->kill_now(SIGKILL);
}

void BrowserViewers::read_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
    }
    auto line = node_->read_line(200);
    if (!line) continue;
    json msg = json::parse(*line, nullptr, false);
    if (msg.is_discarded()) continue;
    std::lock_guard lock(mutex_);
    if (msg.contains("ready")) {
      replies_[0] = msg;
    } else if (msg.contains("seq")) {
      // A reply to no command of ours (the harness could not read one) is only shown.
      // The number first: json's assignment takes its argument by value, which empties msg.
      if (msg["seq"].is_number_integer()) {
        const long seq = msg["seq"].get<long>();
        replies_[seq] = std::move(msg);
      } else {
        std::fprintf(stderr, "browser harness: %s\n", line->c_str());
      }
    } else if (msg.contains("id")) {
      const std::string id = msg["id"].get<std::string>();
      events_[id].push_back(std::move(msg));
    }
    changed_.notify_all();
  }
}

json BrowserViewers::call(json command, std::chrono::milliseconds timeout) {
  long seq;
  {
    std::lock_guard lock(mutex_);
    seq = next_seq_++;
  }
  command["seq"] = seq;
  const std::string line = command.dump() + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(command_fd_, line.data() + written, line.size() - written);
    if (n <= 0) return json{{"ok", false}, {"error", "harness gone"}};
    written += static_cast<std::size_t>(n);
  }
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return replies_.count(seq) || ended_; }) ||
      !replies_.count(seq)) {
    return json{{"ok", false}, {"error", ended_ ? "harness gone" : "timeout"}};
  }
  json reply = std::move(replies_[seq]);
  replies_.erase(seq);
  return reply;
}

std::optional<json> BrowserViewers::next_event(const std::string& id, const std::string& kind,
                                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto& queue = events_[id];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (it->value("ev", "") == kind) {
        json found = std::move(*it);
        queue.erase(it);
        return found;
      }
    }
    if (ended_ || changed_.wait_until(lock, end) == std::cv_status::timeout) return std::nullopt;
  }
}

std::deque<json> BrowserViewers::take_events(const std::string& id, const std::string& kind) {
  std::lock_guard lock(mutex_);
  std::deque<json> taken;
  auto& queue = events_[id];
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->value("ev", "") == kind) {
      taken.push_back(std::move(*it));
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

json BrowserViewers::query(const std::string& id, bool brief) {
  json reply = call({{"op", "query"}, {"id", id}, {"brief", brief}});
  if (!reply.value("ok", false)) return nullptr;
  return reply["result"];
}

}  // namespace corvel::e2e

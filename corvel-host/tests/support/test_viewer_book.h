// What a test viewer has received, shared by its two stacks: the host's
// channels as they were announced and each channel's messages, waited for by
// the test thread while the stack's threads add to them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/test_viewer.h"

namespace corvel::test {

struct TestViewerBook {
  void add_message(const std::string& label, std::string text) {
    {
      std::lock_guard lock(mutex);
      messages[label].push_back(std::move(text));
    }
    changed.notify_all();
  }

  void add_channel(ReceivedChannel channel) {
    {
      std::lock_guard lock(mutex);
      channels.push_back(std::move(channel));
    }
    changed.notify_all();
  }

  std::optional<std::string> next_message(const std::string& label, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    auto& queue = messages[label];
    if (!changed.wait_for(lock, timeout, [&] { return !queue.empty(); })) return std::nullopt;
    std::string m = std::move(queue.front());
    queue.pop_front();
    return m;
  }

  std::optional<std::vector<ReceivedChannel>> wait_channels(std::size_t count,
                                                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, timeout, [&] { return channels.size() >= count; })) return std::nullopt;
    return channels;
  }

  std::mutex mutex;  // everything below
  std::condition_variable changed;
  std::vector<ReceivedChannel> channels;
  std::map<std::string, std::deque<std::string>> messages;
  bool stopped = false;
};

}  // namespace corvel::test

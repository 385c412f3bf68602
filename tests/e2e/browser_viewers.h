// Browser viewers for end-to-end tests and benchmarks: one node process runs
// headless Chromium and Firefox pages (tests/e2e/browser/viewer_harness.mjs),
// each page a viewer of the engine. Commands go to it as JSON lines; its
// events (the pages' ICE candidates, "ctrl" and "clip" messages) are queued
// per viewer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace corvel::e2e {

class BrowserViewers {
 public:
  BrowserViewers();
  ~BrowserViewers();
  BrowserViewers(const BrowserViewers&) = delete;
  BrowserViewers& operator=(const BrowserViewers&) = delete;

  // Sends one command and waits for its answer; {"ok":false,"error":...}
  // when the harness refused it, {"ok":false,"error":"timeout"} after `timeout`.
  nlohmann::json call(nlohmann::json command, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The next event of `id` whose "ev" is `kind`, skipping others of that viewer.
  std::optional<nlohmann::json> next_event(const std::string& id, const std::string& kind,
                                           std::chrono::milliseconds timeout);
  // Every event of `id` with this kind so far, taken out of the queue.
  std::deque<nlohmann::json> take_events(const std::string& id, const std::string& kind);
  // What the page of `id` recorded (viewer.js `query`); null on failure.
  nlohmann::json query(const std::string& id, bool brief = true);

 private:
  void read_loop();

  int command_fd_ = -1;
  std::unique_ptr<test::ChildProcess> node_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<long, nlohmann::json> replies_;
  std::map<std::string, std::deque<nlohmann::json>> events_;
  long next_seq_ = 1;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace corvel::e2e

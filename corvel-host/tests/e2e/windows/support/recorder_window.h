// The test's own Windows window (corvel_input_recorder.exe) run under a Wine
// prefix: what it printed, one line per message it got, read as it comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "wine_prefix.h"

namespace corvel::test {

// Where the window lies on the screen, in Windows' virtual-screen pixels.
struct WindowPlace {
  int left = 0;
  int top = 0;
  int width = 640;
  int height = 480;
};

class RecorderWindow {
 public:
  // Starts `program` on `display`; ready() tells when its window is up.
  RecorderWindow(const WinePrefix& prefix, const std::string& program, const std::string& display,
                 const WindowPlace& place);
  ~RecorderWindow();
  RecorderWindow(const RecorderWindow&) = delete;
  RecorderWindow& operator=(const RecorderWindow&) = delete;

  // Waits for the "ready" line; false when the program ended or printed an error first.
  bool ready(std::chrono::milliseconds timeout);
  std::size_t line_count() const;
  std::vector<std::string> lines() const;
  // The first line at or after `from` that begins with `prefix`, with its index.
  std::optional<std::pair<std::size_t, std::string>> wait_line(const std::string& prefix, std::size_t from,
                                                               std::chrono::milliseconds timeout) const;

 private:
  void read_lines();

  std::unique_ptr<ChildProcess> program_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace corvel::test

#include "recorder_window.h"

#include <signal.h>

namespace corvel::test {

RecorderWindow::RecorderWindow(const WinePrefix& prefix, const std::string& program,
                               const std::string& display, const WindowPlace& place)
    : program_(prefix.launch({program, std::to_string(place.left), std::to_string(place.top),
                              std::to_string(place.width), std::to_string(place.height)},
                             {{"DISPLAY", display}})),
      reader_([this] { read_lines(); }) {}

RecorderWindow::~RecorderWindow() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  reader_.join();
  program_->kill_now(SIGTERM);
  program_->wait(30000);
}

void RecorderWindow::read_lines() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    const pid_t pid = program_->pid();
    auto line = program_->read_line(200);
    std::lock_guard lock(mutex_);
    if (!line) {
      // No line for a while, or the end of the output: which one, the exit says.
      if (!ended_ && pid > 0 && ::kill(pid, 0) != 0) {
        ended_ = true;
        changed_.notify_all();
      }
      continue;
    }
    // Windows' text mode ends lines with CR LF.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    lines_.push_back(std::move(*line));
    changed_.notify_all();
  }
}

bool RecorderWindow::ready(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] {
    for (const auto& line : lines_) {
      if (line == "ready") return true;
    }
    return ended_;
  }) && !ended_;
}

std::size_t RecorderWindow::line_count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::vector<std::string> RecorderWindow::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<std::pair<std::size_t, std::string>> RecorderWindow::wait_line(
    const std::string& prefix, std::size_t from, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::size_t looked = from;
  for (;;) {
    for (; looked < lines_.size(); ++looked) {
      if (lines_[looked].rfind(prefix, 0) == 0) return std::make_pair(looked, lines_[looked]);
    }
    if (changed_.wait_until(lock, end) == std::cv_status::timeout) return std::nullopt;
  }
}

}  // namespace corvel::test

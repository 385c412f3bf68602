// A full-screen X window of the test's own that records the keyboard and
// button input it receives, and a few queries of the server's input state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvel::test {

struct RecordedInput {
  std::string text;  // characters typed; Tab as "\t", Return as "\n"
  std::vector<std::string> keys;  // keysym name of every key press
  std::vector<std::string> buttons;  // "1+" press, "1-" release, per button
};

class XInputRecorder {
 public:
  explicit XInputRecorder(const std::string& display);
  ~XInputRecorder();
  XInputRecorder(const XInputRecorder&) = delete;
  XInputRecorder& operator=(const XInputRecorder&) = delete;

  RecordedInput recorded();
  // Waits until `done` holds for what was recorded, at most `limit`.
  bool wait_for(const std::function<bool(const RecordedInput&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

  void warp(int x, int y);
  bool any_key_held();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvel::test

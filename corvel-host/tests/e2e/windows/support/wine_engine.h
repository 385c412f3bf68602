// The Windows engine run under the program's Wine: one-shot runs to their
// end, or a long-running engine whose standard output is read line by line
// (standard error goes to a file, which never fills up as a pipe would).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "test/temp_folder.h"

namespace corvel::wine {

inline constexpr std::string_view TEST_TOKEN = "w1ne-T0ken-k";
inline constexpr std::string_view TEST_ROOM = "W1NE";

// What the engine is given in every run: the token and room code of the local server, and
// a signaling address where nothing answers (these tests need no viewer).
std::map<std::string, std::string> engine_env();

struct OneShotRun {
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output, line ends removed
  std::string err;
};
OneShotRun run_one_shot(const std::filesystem::path& exe, const std::vector<std::string>& args);

class WineEngine {
 public:
  // `launcher`: Wine programs run before the engine's path, e.g. {"wineconsole"}.
  WineEngine(const std::filesystem::path& exe, const std::vector<std::string>& args,
             const std::vector<std::string>& launcher = {});
  ~WineEngine();  // a process still running is killed
  WineEngine(const WineEngine&) = delete;
  WineEngine& operator=(const WineEngine&) = delete;

  pid_t pid() const { return process_->pid(); }
  // Reads standard output until a line equal to `line`; false at its end or after `limit`.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds limit);
  const std::vector<std::string>& lines() const { return lines_; }
  std::string output() const;  // the lines read so far and standard error
  void signal(int number) { process_->kill_now(number); }
  // The exit code (a Windows code's low byte, as Wine passes it on); none after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  test::TempFolder dir_;
  std::unique_ptr<test::ChildProcess> process_;
  std::vector<std::string> lines_;
  std::optional<int> exit_code_;
};

}  // namespace corvel::wine

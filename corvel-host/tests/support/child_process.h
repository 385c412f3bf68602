// A child process of a test: started with arguments, killed when the object ends.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

struct ChildOptions {
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  bool capture_stdout = false;
  bool capture_stderr = false;
  std::vector<int> keep_fds;  // descriptors the child inherits
};

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }

  // Reads one line of standard output (without its line end); none at end
  // of output or after timeout_ms.
  std::optional<std::string> read_line(int timeout_ms);
  std::optional<std::string> read_error_line(int timeout_ms);
  // Waits for the exit; none after timeout_ms. Gives the exit code, or 128 + signal.
  std::optional<int> wait(int timeout_ms);
  void kill_now(int signal_number = 9);

 private:
  std::optional<std::string> read_line_from(int fd, std::string& buffer, int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  std::optional<int> exit_code_;
};

// Runs a command to its end and gives its exit code and standard output.
struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
CommandResult run_command(const std::vector<std::string>& argv, const ChildOptions& options = {},
                          int timeout_ms = 30000);

}  // namespace corvel::test

// Child processes of the shell: one-shot runs with their output captured and
// the long-running engine with its standard output on a pipe. No child ever
// gets a console window, and every ended child is reaped.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace corvel::shell {

struct CapturedOutput {
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// Runs `program` with `args` (each one argument, no command interpreter),
// standard input from the null device, standard output and standard error
// read together to their ends, and waits for the exit without a time limit;
// the exit status is not looked at. Error: the system's text when it cannot start.
Result<CapturedOutput> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);

// One run of `program` with `args` as run_captured makes it, which another
// thread can end while its output is being read.
class OneShotRun {
 public:
  virtual ~OneShotRun() = default;

  // Starts the run. Error: the system's text.
  static Result<std::unique_ptr<OneShotRun>> start(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args);

  // Reads both outputs to their ends and waits for the exit, without a time
  // limit; once.
  virtual CapturedOutput finish() = 0;
  // Forced termination with exit code 1, from any thread, also while finish()
  // runs. Error: the system's text (the process may already have ended).
  virtual Result<void> terminate() = 0;
};

// The read end of a child's standard output; closed when the object ends.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Up to `size` bytes; 0 at the end of the output; error on a read failure.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

class Child {
 public:
  virtual ~Child() = default;

  // Starts `program` with `args`, standard input inherited, standard output
  // to a pipe and standard error to the null device. Error: the system's text.
  static Result<std::unique_ptr<Child>> start(const std::filesystem::path& program,
                                              const std::vector<std::string>& args);

  // The pipe of standard output, once; null afterwards.
  virtual std::unique_ptr<OutputPipe> take_output() = 0;
  // Forced termination with exit code 1, without waiting for the end.
  // Error: the system's text (the process may already have ended).
  virtual Result<void> terminate() = 0;
  // Waits at most `timeout_ms` for the process to end; true once it has.
  virtual bool wait_for_exit(int timeout_ms) = 0;
  // The system's number of the process.
  virtual long id() const = 0;
};

// Forcibly ends every process of this user whose executable file is named
// `image_name`, except the calling process, and waits (at most `wait_ms`)
// until they are gone.
void terminate_by_image_name(std::string_view image_name, int wait_ms);

}  // namespace corvel::shell

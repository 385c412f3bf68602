#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace corvel::test {
namespace {

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    setpgid(0, 0);
    if (options.capture_stdout) dup2(out_pipe[1], 1);
    if (options.capture_stderr) dup2(err_pipe[1], 2);
    for (int fd : options.keep_fds) {
      int flags = fcntl(fd, F_GETFD);
      fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (options.capture_stdout) {
    close(out_pipe[1]);
    out_fd_ = out_pipe[0];
  }
  if (options.capture_stderr) {
    close(err_pipe[1]);
    err_fd_ = err_pipe[0];
  }
}

ChildProcess::~ChildProcess() {
  if (!exit_code_) {
    kill_now();
    (void)wait(5000);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::kill_now(int signal_number) {
  if (pid_ > 0 && !exit_code_) {
    ::kill(-pid_, signal_number);
    ::kill(pid_, signal_number);
  }
}

std::optional<int> ChildProcess::wait(int timeout_ms) {
  if (exit_code_) return exit_code_;
  long long deadline = now_ms() + timeout_ms;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (now_ms() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<std::string> ChildProcess::read_line(int timeout_ms) {
  return read_line_from(out_fd_, out_buffer_, timeout_ms);
}

std::optional<std::string> ChildProcess::read_error_line(int timeout_ms) {
  return read_line_from(err_fd_, err_buffer_, timeout_ms);
}

std::optional<std::string> ChildProcess::read_line_from(int fd, std::string& buffer, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  while (true) {
    auto nl = buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    long long left = deadline - now_ms();
    if (fd < 0 || left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

CommandResult run_command(const std::vector<std::string>& argv, const ChildOptions& options, int timeout_ms) {
  ChildOptions opts = options;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  ChildProcess child(argv, opts);
  CommandResult result;
  long long deadline = now_ms() + timeout_ms;
  pollfd fds[2] = {{child.stdout_fd(), POLLIN, 0}, {child.stderr_fd(), POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0 && now_ms() < deadline) {
    int r = poll(fds, 2, 100);
    if (r < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(n));
    }
  }
  auto code = child.wait(static_cast<int>(std::max<long long>(deadline - now_ms(), 1)));
  result.exit_code = code.value_or(-1);
  return result;
}

}  // namespace corvel::test

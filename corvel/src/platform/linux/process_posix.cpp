// Child processes through posix_spawn; each long-running child has a reaper
// thread, so that an ended child never stays a zombie and is never signalled
// after its number could have been reused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/stream_text.h"
#include "platform/process.h"

extern char** environ;

namespace corvel::shell {
namespace {

std::string system_text(int code) { return std::strerror(code); }

// One descriptor, closed when the object ends.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// posix_spawn's file actions and arguments, released with the object.
class SpawnPlan {
 public:
  SpawnPlan(const std::filesystem::path& program, const std::vector<std::string>& args)
      : program_(program.string()) {
    posix_spawn_file_actions_init(&actions_);
    argv_storage_.push_back(program_);
    argv_storage_.insert(argv_storage_.end(), args.begin(), args.end());
    for (std::string& arg : argv_storage_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  ~SpawnPlan() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  void put(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  void null_device(int target, int flags) {
    posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
  }

  Result<pid_t> spawn() {
    pid_t pid = -1;
    const int status = posix_spawn(&pid, program_.c_str(), &actions_, nullptr, argv_.data(), environ);
    if (status != 0) return fail(system_text(status));
    return pid;
  }

 private:
  std::string program_;
  posix_spawn_file_actions_t actions_{};
  std::vector<std::string> argv_storage_;
  std::vector<char*> argv_;
};

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads both descriptors to their ends together, so that neither pipe fills
// up while the other is waited on.
void drain_both(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

class PosixOutputPipe final : public OutputPipe {
 public:
  explicit PosixOutputPipe(Fd fd) : fd_(std::move(fd)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(system_text(errno));
    }
  }

 private:
  Fd fd_;
};

// What the child object and its reaper share.
struct ReapState {
  std::mutex lock;
  std::condition_variable ended;
  pid_t pid = -1;
  bool reaped = false;
};

class PosixChild final : public Child {
 public:
  PosixChild(pid_t pid, Fd output) : state_(std::make_shared<ReapState>()), output_(std::move(output)) {
    state_->pid = pid;
    std::thread([state = state_] {
      // Wait for the end without reaping, so the number stays ours until
      // the flag below tells terminate() not to use it any more.
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      std::lock_guard guard(state->lock);
      reap(state->pid);
      state->reaped = true;
      state->ended.notify_all();
    }).detach();
  }

  std::unique_ptr<OutputPipe> take_output() override {
    if (output_.get() < 0) return nullptr;
    return std::make_unique<PosixOutputPipe>(std::move(output_));
  }

  Result<void> terminate() override {
    std::lock_guard guard(state_->lock);
    if (state_->reaped) return fail(system_text(ESRCH));
    if (::kill(state_->pid, SIGKILL) != 0) return fail(system_text(errno));
    return {};
  }

  bool wait_for_exit(int timeout_ms) override {
    std::unique_lock guard(state_->lock);
    return state_->ended.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                  [&] { return state_->reaped; });
  }

  long id() const override { return state_->pid; }

 private:
  std::shared_ptr<ReapState> state_;
  Fd output_;
};

class PosixOneShotRun final : public OneShotRun {
 public:
  PosixOneShotRun(pid_t pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  ~PosixOneShotRun() override {
    if (!reaped_) (void)finish();
  }

  CapturedOutput finish() override {
    CapturedOutput captured;
    if (reaped_) return captured;
    drain_both(out_.get(), err_.get(), captured.out, captured.err);
    out_.reset();
    err_.reset();
    // Ended but not yet reaped, the number stays ours while terminate() may still use it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard guard(lock_);
    reap(pid_);
    reaped_ = true;
    return captured;
  }

  Result<void> terminate() override {
    std::lock_guard guard(lock_);
    if (reaped_) return fail(system_text(ESRCH));
    if (::kill(pid_, SIGKILL) != 0) return fail(system_text(errno));
    return {};
  }

 private:
  std::mutex lock_;
  pid_t pid_;
  Fd out_;
  Fd err_;
  std::atomic<bool> reaped_{false};
};

bool is_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  const std::string text = read_rest(stat);
  if (stat.bad()) return true;  // reaped between the open and the read: the entry reads ESRCH
  // The state follows the command name, which ends at the last ")".
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
         text[close + 2] == 'X';
}

// Only this user's processes, as a user's own termination by name reaches.
bool owned_by_this_user(const std::filesystem::path& proc_entry) {
  struct stat info {};
  return ::stat(proc_entry.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

}  // namespace

Result<std::unique_ptr<OneShotRun>> OneShotRun::start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  SpawnPlan plan(program, args);
  plan.null_device(STDIN_FILENO, O_RDONLY);
  plan.put(out->write.get(), STDOUT_FILENO);
  plan.put(err->write.get(), STDERR_FILENO);
  auto pid = plan.spawn();
  if (!pid) return std::unexpected(pid.error());
  out->write.reset();
  err->write.reset();
  return std::make_unique<PosixOneShotRun>(*pid, std::move(out->read), std::move(err->read));
}

Result<CapturedOutput> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
  auto run = OneShotRun::start(program, args);
  if (!run) return std::unexpected(run.error());
  return (*run)->finish();
}

Result<std::unique_ptr<Child>> Child::start(const std::filesystem::path& program,
                                            const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  SpawnPlan plan(program, args);
  plan.put(out->write.get(), STDOUT_FILENO);
  plan.null_device(STDERR_FILENO, O_WRONLY);
  auto pid = plan.spawn();
  if (!pid) return std::unexpected(pid.error());
  out->write.reset();
  return std::make_unique<PosixChild>(*pid, std::move(out->read));
}

void terminate_by_image_name(std::string_view image_name, int wait_ms) {
  const pid_t self = ::getpid();
  std::vector<pid_t> ended;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == self || !owned_by_this_user(entry.path())) continue;
    std::error_code link_ec;
    std::string exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec).filename().string();
    if (link_ec) continue;
    constexpr std::string_view DELETED = " (deleted)";
    if (exe.ends_with(DELETED)) exe.resize(exe.size() - DELETED.size());
    if (exe != image_name) continue;
    if (::kill(pid, SIGKILL) == 0) ended.push_back(pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (pid_t pid : ended) {
    while (!is_gone(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace corvel::shell

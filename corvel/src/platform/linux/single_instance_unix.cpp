// The guard as a lock file and a Unix socket in the user's runtime folder:
// the lock (released by the system when its holder ends, so it never goes
// stale) says who is first; the socket carries a later start's arguments.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/second_start_message.h"
#include "platform/single_instance.h"

namespace corvel::shell {
namespace {

constexpr int HAND_OVER_TRIES = 100;  // 10 ms apart: the first start may still be setting up
constexpr int READ_TIMEOUT_MS = 2000;

std::string system_text(int code) { return std::strerror(code); }

// $XDG_RUNTIME_DIR, else a private folder of this user under /tmp.
Result<std::filesystem::path> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return std::filesystem::path(runtime);
  std::filesystem::path folder = "/tmp/corvel-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_text(errno));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(system_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(folder.string() + " is not a private folder of this user");
  }
  return folder;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool hand_over(const sockaddr_un& address, const SecondStart& start) {
  for (int attempt = 0; attempt < HAND_OVER_TRIES; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const bool sent = send_all(fd, encode_second_start(start));
      ::close(fd);
      return sent;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One later start's message, read to its end (bounded in size and time).
std::string read_message(int fd) {
  std::string message;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(READ_TIMEOUT_MS);
  while (message.size() < MAX_SECOND_START_MESSAGE) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  return message;
}

class UnixSingleInstance final : public SingleInstance {
 public:
  UnixSingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  ~UnixSingleInstance() override {
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the accepting thread
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    ::close(lock_fd_);
  }

  void listen(std::function<void(SecondStart)> on_second_start) override {
    thread_ = std::thread([this, on_second_start = std::move(on_second_start)] {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;  // shut down
        }
        std::string message = read_message(fd);
        ::close(fd);
        on_second_start(decode_second_start(message));
      }
    });
  }

 private:
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& key,
                                                                const SecondStart& start) {
  auto folder = runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path lock_path = *folder / (key + ".lock");
  const std::filesystem::path socket_path = *folder / (key + ".sock");
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return fail(system_text(errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(lock_fd);
    if (code != EWOULDBLOCK) return fail(system_text(code));
    (void)hand_over(*address, start);
    return std::unique_ptr<SingleInstance>();
  }

  // Ours now: a socket file left by an ended holder goes first.
  ::unlink(socket_path.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    const int code = errno;
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return fail(system_text(code));
  }
  return std::unique_ptr<SingleInstance>(
      std::make_unique<UnixSingleInstance>(lock_fd, listen_fd, socket_path));
}

}  // namespace corvel::shell

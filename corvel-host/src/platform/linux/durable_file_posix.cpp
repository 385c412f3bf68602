#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/durable_file.h"

namespace corvel {
namespace {

std::unexpected<Error> errno_error(const std::string& what) {
  return fail(what + ": " + std::strerror(errno));
}

}  // namespace

Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_error(path.string());
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = errno_error(path.string());
      ::close(fd);
      return error;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto error = errno_error(path.string());
    ::close(fd);
    return error;
  }
  if (::close(fd) != 0) return errno_error(path.string());
  return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return errno_error(to.string());
  // Make the rename itself durable.
  int dir =
      ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (current == current.root_path() || current.empty()) continue;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return errno_error(current.string());
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return errno_error(folder.string());
  return {};
}

}  // namespace corvel

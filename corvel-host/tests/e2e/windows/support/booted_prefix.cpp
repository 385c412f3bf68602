#include "booted_prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "wine_environment.h"
#include "wine_tool.h"

namespace corvel::wine {
namespace {

const char* const BOOTED_MARK = "corvel-booted";

// The cache folder: inside WINEPREFIX when that names one (a developer keeps
// Wine's files apart that way), else in the user's cache.
std::filesystem::path cache_folder() {
  if (const char* base = std::getenv("WINEPREFIX"); base != nullptr && *base != '\0') return base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0')
    return std::filesystem::path(cache) / "corvel";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / "corvel";
}

std::string version_key() {
  std::string version = run_wine_tool({"wine", "--version"}, WINE_START_MS).out;
  std::string key;
  for (char c : version) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-') key.push_back(c);
  }
  return key.empty() ? "unknown" : key;
}

// Held while it lives: an exclusive lock on `path`.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string boot(const std::filesystem::path& booted) {
  std::error_code ignored;
  std::filesystem::remove_all(booted, ignored);
  std::filesystem::create_directories(booted, ignored);
  const std::map<std::string, std::string> env = {{"WINEPREFIX", booted.string()}};
  const test::CommandResult r = run_wine_tool({"wine", "wineboot", "-i"}, 5 * WINE_START_MS, env);
  // The registry is on disk once that prefix's wineserver has ended.
  if (run_wine_tool({"wineserver", "-w"}, WINE_START_MS, env).exit_code != 0)
    (void)run_wine_tool({"wineserver", "-k"}, WINE_START_MS, env);
  if (r.exit_code != 0) return "wineboot -i failed: " + r.err;
  if (!std::filesystem::is_directory(booted / "drive_c")) return "wineboot -i made no drive_c";
  std::filesystem::create_directories(booted / BOOTED_MARK, ignored);
  return {};
}

}  // namespace

std::string copy_booted_prefix(const std::filesystem::path& prefix) {
  const std::filesystem::path cache = cache_folder();
  std::error_code ignored;
  std::filesystem::create_directories(cache, ignored);
  const std::filesystem::path booted = cache / ("wine-e2e-prefix-" + version_key());
  const FileLock lock(booted.string() + ".lock");
  if (!lock.held()) return "cannot lock " + booted.string();
  if (!std::filesystem::is_directory(booted / BOOTED_MARK)) {
    if (std::string failed = boot(booted); !failed.empty()) return failed;
  }
  const test::CommandResult copy =
      run_wine_tool({"cp", "-a", (booted / ".").string(), prefix.string()}, WINE_START_MS);
  if (copy.exit_code != 0) return "cannot copy the booted prefix: " + copy.err;
  std::filesystem::remove_all(prefix / BOOTED_MARK, ignored);
  return {};
}

}  // namespace corvel::wine

#include "test/linux/xvfb_command.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvel::test {
namespace {

[[noreturn]] void refuse(const char* step) {
  std::fprintf(stderr, "cannot keep this test's X clients to its own X servers: %s: %s\n", step,
               std::strerror(errno));
  std::_Exit(EXIT_FAILURE);
}

// Before main, while the process has one thread (a new mount namespace needs
// that, and every later thread and child inherits both namespaces).
void keep_x_clients_inside() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) refuse("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("making / private");
  // The folder is shared with every X server of the machine: one made here
  // must be 1777 as the system's own is, whatever the umask cuts from mkdir.
  if (::mkdir("/tmp/.X11-unix", 01777) == 0) {
    if (::chmod("/tmp/.X11-unix", 01777) != 0) refuse("chmod /tmp/.X11-unix");
  } else if (errno != EEXIST) {
    refuse("mkdir /tmp/.X11-unix");
  }
  if (::mount("tmpfs", "/tmp/.X11-unix", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    refuse("mounting a tmpfs over /tmp/.X11-unix");
  }
  // The new namespace's loopback starts down; tests talk over it.
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) refuse("socket");
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(s, SIOCGIFFLAGS, &lo) != 0) refuse("reading the flags of lo");
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
  if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0) refuse("bringing lo up");
  ::close(s);
}

const bool KEPT_INSIDE = (keep_x_clients_inside(), true);

}  // namespace

std::string xvfb_folders_of_its_own() {
  // Servers of different tests often have the same display number, each in
  // its own namespace, and Xvfb compiles its keymap into the shared
  // /var/lib/xkb/server-<n>.xkm and deletes it once read: one server could
  // delete another's first ("Failed to compile keymap").
  return "mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
         "{ ! [ -d /var/lib/xkb ] || mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb; }";
}

std::vector<std::string> xvfb_command(int display_fd, int width, int height,
                                      const std::vector<std::string>& beside) {
  (void)KEPT_INSIDE;
  const std::string server = xvfb_folders_of_its_own() + " && exec Xvfb -displayfd " +
                             std::to_string(display_fd) + " -noreset -nolisten tcp -screen 0 " +
                             std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> argv = beside;
  for (const char* word : {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c"})
    argv.emplace_back(word);
  argv.push_back(server);
  return argv;
}

}  // namespace corvel::test

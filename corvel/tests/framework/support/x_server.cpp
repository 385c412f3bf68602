#include "support/x_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace corvel::shell::test {

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::string fd_text = std::to_string(fds[1]);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // In a socket folder of its own: a server of another network namespace may
  // hold the same display number, and the file /tmp/.X11-unix/X<n> is shared by
  // all namespaces; this process's clients reach the server's abstract socket.
  const std::string server =
      "mkdir -p -m 1777 /tmp/.X11-unix && exec unshare --mount --propagation private "
      "/bin/sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec Xvfb -displayfd " +
      fd_text + " -noreset -nolisten tcp -screen 0 " + screen + "'";
  std::vector<const char*> argv = {"/bin/sh", "-c", server.c_str(), nullptr};
  GError* error = nullptr;
  // The write end stays open in the child only (it is not close-on-exec).
  if (!g_spawn_async(nullptr, const_cast<char**>(argv.data()), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_LEAVE_DESCRIPTORS_OPEN),
                     nullptr, nullptr, &pid_, &error)) {
    std::fprintf(stderr, "Xvfb: %s\n", error->message);
    std::abort();
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display_.push_back(c);
  close(fds[0]);
  if (display_.empty()) {
    std::fprintf(stderr, "Xvfb gave no display\n");
    std::abort();
  }
  display_ = ":" + display_;
}

XServer::~XServer() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  g_spawn_close_pid(pid_);
}

}  // namespace corvel::shell::test

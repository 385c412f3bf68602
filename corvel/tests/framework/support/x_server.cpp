#include "support/x_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "test/linux/xvfb_command.h"

namespace corvel::shell::test {

XServer::XServer(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const std::vector<std::string> command = corvel::test::xvfb_command(fds[1], width, height);
  std::vector<const char*> argv;
  for (const auto& word : command) argv.push_back(word.c_str());
  argv.push_back(nullptr);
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

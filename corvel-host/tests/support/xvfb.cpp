#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace corvel::test {

Xvfb::Xvfb(bool two_monitors, int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  ChildOptions options;
  options.keep_fds = {fds[1]};
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset",
                               "-nolisten", "tcp", "-screen", "0", screen},
      options);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  if (two_monitors) {
    ChildOptions env;
    env.env["DISPLAY"] = display_;
    auto a = run_command({"xrandr", "--setmonitor", "*A", "1920/508x1080/286+0+0", "screen"}, env);
    auto b = run_command({"xrandr", "--setmonitor", "B", "1280/339x1024/271+1920+0", "none"}, env);
    if (a.exit_code != 0 || b.exit_code != 0) throw std::runtime_error("xrandr --setmonitor failed");
  }
}

}  // namespace corvel::test

#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "test/linux/xvfb_command.h"

namespace corvel::test {

Xvfb::Xvfb(bool two_monitors, int width, int height) { start(two_monitors, width, height); }

Xvfb::Xvfb(const NetNamespace& network, bool two_monitors, int width, int height)
    : net_namespace_(network.name()) {
  start(two_monitors, width, height);
}

std::vector<std::string> Xvfb::beside(std::vector<std::string> argv) const {
  if (net_namespace_.empty()) return argv;
  std::vector<std::string> out = {"ip", "netns", "exec", net_namespace_};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void Xvfb::start(bool two_monitors, int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  ChildOptions options;
  options.keep_fds = {fds[1]};
  server_ = std::make_unique<ChildProcess>(xvfb_command(fds[1], width, height, beside({})), options);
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
    auto a = run_command(beside({"xrandr", "--setmonitor", "*A", "1920/508x1080/286+0+0", "screen"}), env);
    auto b = run_command(beside({"xrandr", "--setmonitor", "B", "1280/339x1024/271+1920+0", "none"}), env);
    if (a.exit_code != 0 || b.exit_code != 0) throw std::runtime_error("xrandr --setmonitor failed");
  }
}

}  // namespace corvel::test

#include "support/xvfb.h"

#include <stdexcept>

#include "support/engine_beside.h"
#include "test/files.h"

namespace corvel::shell::test {

Xvfb::Xvfb(const std::string& net_namespace) {
  const auto number_file = temp_.path() / "display";
  // An empty socket folder of its own (a mount of a private mount namespace):
  // the server neither replaces another server's socket file nor leaves its own.
  const std::string server =
      "unshare --mount --propagation private /bin/sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
      "exec Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24'";
  const std::string in_namespace =
      net_namespace.empty() ? "" : "/usr/sbin/ip netns exec " + net_namespace + " ";
  auto started = Child::start("/bin/sh", {"-c", "mkdir -p -m 1777 /tmp/.X11-unix && exec " + in_namespace +
                                                    server + " 3>" + number_file.string()});
  if (!started) throw std::runtime_error("Xvfb: " + started.error().message);
  server_ = std::move(*started);
  std::string number;
  eventually(
      [&] {
        number = corvel::test::read_file(number_file);
        return number.ends_with('\n');
      },
      std::chrono::seconds(10));
  if (!number.ends_with('\n')) throw std::runtime_error("Xvfb did not start");
  number.pop_back();
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  (void)server_->terminate();
  server_->wait_for_exit(5000);
}

}  // namespace corvel::shell::test

#include "support/xvfb.h"

#include <stdexcept>

#include "support/engine_beside.h"

namespace corvel::shell::test {

Xvfb::Xvfb() {
  const auto number_file = temp_.path() / "display";
  auto server = Child::start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>" +
                                                   number_file.string()});
  if (!server) throw std::runtime_error("Xvfb: " + server.error().message);
  server_ = std::move(*server);
  std::string number;
  eventually(
      [&] {
        number = read_file(number_file);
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

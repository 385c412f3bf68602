#include "support/xvfb.h"

#include <stdexcept>
#include <vector>

#include "support/engine_beside.h"
#include "test/files.h"
#include "test/linux/xvfb_command.h"

namespace corvel::shell::test {

Xvfb::Xvfb(const std::string& net_namespace) {
  const auto number_file = temp_.path() / "display";
  std::vector<std::string> beside;
  if (!net_namespace.empty()) beside = {"/usr/sbin/ip", "netns", "exec", net_namespace};
  // The server writes its number to descriptor 3, the file.
  std::vector<std::string> args = {"-c", "exec \"$@\" 3>\"$0\"", number_file.string()};
  for (auto& word : corvel::test::xvfb_command(3, 1280, 800, beside)) args.push_back(std::move(word));
  auto started = Child::start("/bin/sh", args);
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

#include "support/turn_server.h"

#include <chrono>
#include <vector>

#include "test/eventually.h"
#include "test/files.h"

namespace corvel::test {

TurnServer::TurnServer(const std::string& address, std::uint16_t port, const std::string& user,
                       const std::string& password)
    : log_file_(dir_.path() / "turn.log") {
  const std::string folder = dir_.path().string();
  const std::vector<std::string> argv = {
      "turnserver", "-n", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp", "--listening-ip=" + address,
      "--relay-ip=" + address, "--listening-port=" + std::to_string(port), "--lt-cred-mech",
      "--user=" + user + ":" + password, "--realm=corvel.test", "--min-port=49152", "--max-port=49407",
      "--pidfile=" + folder + "/turnserver.pid", "--db=" + folder + "/turndb",
      // A file, not a pipe nobody reads: a full pipe would stall the server.
      "--log-file=" + log_file_.string(), "--verbose", "--simple-log", "--no-stdout-log",
      "--no-software-attribute"};
  server_ = std::make_unique<ChildProcess>(argv);
  // The relay threads are up once it counts them.
  const bool serving = test::eventually(
      [&] { return log().find("Total General servers") != std::string::npos || server_->wait(0); },
      std::chrono::seconds(15), std::chrono::milliseconds(50));
  if (!serving || log().find("Total General servers") == std::string::npos) {
    error_ = "turnserver did not start:\n" + log();
  }
}

std::string TurnServer::log() const { return test::read_file(log_file_); }

}  // namespace corvel::test

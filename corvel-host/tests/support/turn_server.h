// A private TURN server for one test: coturn with one long-term user on an
// address of the test network, so a viewer that may use relayed candidates
// only still reaches the engine. Needs test::enter_test_network().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "test/temp_folder.h"

namespace corvel::test {

class TurnServer {
 public:
  // Starts the server and waits until it serves; error() says why not.
  TurnServer(const std::string& address, std::uint16_t port, const std::string& user,
             const std::string& password);
  const std::string& error() const { return error_; }
  // Everything it logged so far (allocations, refusals).
  std::string log() const;

 private:
  TempFolder dir_;
  std::filesystem::path log_file_;
  std::unique_ptr<ChildProcess> server_;
  std::string error_;
};

}  // namespace corvel::test

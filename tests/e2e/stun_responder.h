// A STUN server for tests: answers every Binding request on one UDP address
// with the address it came from, in the RFC 5389 form (XOR-MAPPED-ADDRESS)
// or, for requests without the magic cookie, the RFC 3489 form
// (MAPPED-ADDRESS) that libnice sends. Without one, ICE gathering waits for
// the configured STUN server to time out.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace corvel::e2e {

// Where the engines under test look for their STUN server: the test
// network's far end.
inline constexpr const char* TEST_STUN_ADDRESS = "10.77.0.1";
inline constexpr std::uint16_t TEST_STUN_PORT = 3478;
inline constexpr const char* TEST_STUN_URL = "stun:10.77.0.1:3478";

class StunResponder {
 public:
  // Listens on `address`:`port` (IPv4); ok() is false when it cannot.
  StunResponder(const std::string& address = TEST_STUN_ADDRESS, std::uint16_t port = TEST_STUN_PORT);
  ~StunResponder();
  StunResponder(const StunResponder&) = delete;
  StunResponder& operator=(const StunResponder&) = delete;

  bool ok() const { return fd_ >= 0; }

 private:
  void serve();

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace corvel::e2e

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/instance_lock.h"

namespace corvel {
namespace {

class WinsockLock final : public ListenerLock {
 public:
  explicit WinsockLock(SOCKET s) : socket_(s) {}
  ~WinsockLock() override { closesocket(socket_); }
  WinsockLock(const WinsockLock&) = delete;
  WinsockLock& operator=(const WinsockLock&) = delete;

 private:
  SOCKET socket_;
};

}  // namespace

Result<std::unique_ptr<ListenerLock>> ListenerLock::open(const std::string& address, std::uint16_t port) {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return fail("WSAStartup failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return fail("bad address " + address);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return fail("socket failed (" + std::to_string(WSAGetLastError()) + ")");
  // Exclusive use: another process cannot take the port while it is held.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 128) != 0) {
    int code = WSAGetLastError();
    closesocket(s);
    return fail("bind failed (" + std::to_string(code) + ")");
  }
  return std::unique_ptr<ListenerLock>(std::make_unique<WinsockLock>(s));
}

}  // namespace corvel

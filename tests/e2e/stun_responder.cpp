#include "stun_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace corvel::e2e {
namespace {

constexpr std::uint16_t BINDING_REQUEST = 0x0001;
constexpr std::uint16_t BINDING_RESPONSE = 0x0101;
constexpr std::uint16_t MAPPED_ADDRESS = 0x0001;
constexpr std::uint16_t XOR_MAPPED_ADDRESS = 0x0020;
constexpr std::uint32_t MAGIC_COOKIE = 0x2112A442;
constexpr std::size_t HEADER_BYTES = 20;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

// The answer to one request, empty when it is not a Binding request.
std::vector<std::uint8_t> answer(const std::uint8_t* request, std::size_t size, const sockaddr_in& from) {
  if (size < HEADER_BYTES || u16(request) != BINDING_REQUEST) return {};
  const bool modern = u32(request + 4) == MAGIC_COOKIE;
  const std::uint16_t port = ntohs(from.sin_port);
  const std::uint32_t address = ntohl(from.sin_addr.s_addr);
  std::vector<std::uint8_t> out;
  put16(out, BINDING_RESPONSE);
  put16(out, 12);  // one address attribute
  out.insert(out.end(), request + 4, request + HEADER_BYTES);  // cookie and transaction, as they came
  put16(out, modern ? XOR_MAPPED_ADDRESS : MAPPED_ADDRESS);
  put16(out, 8);
  put16(out, 0x0001);  // IPv4
  put16(out, modern ? static_cast<std::uint16_t>(port ^ (MAGIC_COOKIE >> 16)) : port);
  put32(out, modern ? address ^ MAGIC_COOKIE : address);
  return out;
}

}  // namespace

StunResponder::StunResponder(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  thread_ = std::thread([this] { serve(); });
}

StunResponder::~StunResponder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void StunResponder::serve() {
  std::array<std::uint8_t, 1500> buffer{};
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got <= 0 || from.sin_family != AF_INET) continue;
    const std::vector<std::uint8_t> reply = answer(buffer.data(), static_cast<std::size_t>(got), from);
    if (!reply.empty())
      (void)::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_size);
  }
}

}  // namespace corvel::e2e

// A plain client of the engine's local viewer server on loopback, and the
// requests a hostile client sends it: shared by the tests of the Linux
// engine and of the Windows engine under Wine, so both face the same cases.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

// A whole exchange with the server at 127.0.0.1:`port`: the response, or
// none when nothing listens. `wait_s` bounds each read (Wine is slower).
inline std::optional<std::string> http_exchange_on(std::uint16_t port, const std::string& request,
                                                   int wait_s = 5) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{wait_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));  // also bounds the connect
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
    response.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return response;
}

// A connection from source address `from` to 127.0.0.1:`port` that sends
// nothing, or -1; the connect waits at most 2 s.
inline int connect_from(std::uint16_t port, const char* from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}
inline std::string body_of(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

inline constexpr const char* HTTP_NOT_FOUND = "HTTP/1.1 404 Not Found";
inline constexpr const char* HTTP_OK = "HTTP/1.1 200 OK";
inline constexpr const char* PAGE_TITLE = "<title>Corvel</title>";

// One request of another site, of a rebinding name or of a plain client,
// and what the server must answer. `body` is the whole body, or for pages
// (PAGE_TITLE) a part of it.
struct HostileRequest {
  std::string name;
  std::string method;
  std::string target;
  std::optional<std::string> host;
  std::string headers;
  std::string status;
  std::string body;
  bool input() const { return target.starts_with("/input"); }
  bool refused() const { return status == HTTP_NOT_FOUND; }
  // The request with `content` as its body.
  std::string text(const std::string& content) const {
    return method + " " + target + " HTTP/1.1\r\n" + (host ? "Host: " + *host + "\r\n" : "") + headers +
           "Content-Length: " + std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
  }
};

// The cases, for a server on port 8080 whose token is `token`, on a machine
// named `machine_name`, with the development room code `dev_room`.
inline std::vector<HostileRequest> hostile_requests(const std::string& token, const std::string& machine_name,
                                                    const std::string& dev_room) {
  const std::string k = "?k=" + token;
  const std::string own = "127.0.0.1:8080";
  const std::string rebind = "rebind.example:8080";
  const std::string& name = machine_name;
  const std::string not_found = HTTP_NOT_FOUND;
  const std::string ok = HTTP_OK;
  const std::string page = PAGE_TITLE;
  return {
      {"cross-origin text/plain", "POST", "/input" + k, own,
       "Origin: http://evil.example\r\nContent-Type: text/plain\r\n", not_found, "Not found"},
      {"cross-origin form", "POST", "/input" + k, own,
       "Origin: http://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n", not_found,
       "Not found"},
      {"opaque origin", "POST", "/input" + k, own, "Origin: null\r\nContent-Type: text/plain\r\n", not_found,
       "Not found"},
      {"cross-site fetch", "POST", "/input" + k, own, "Sec-Fetch-Site: cross-site\r\n", not_found,
       "Not found"},
      {"same-site fetch", "POST", "/input" + k, own, "Sec-Fetch-Site: same-site\r\n", not_found, "Not found"},
      {"rebinding /", "GET", "/" + k, rebind, "", not_found, "Not found"},
      {"rebinding /frame.jpg", "GET", "/frame.jpg" + k, rebind, "", not_found, "Not found"},
      {"rebinding /cursor", "GET", "/cursor" + k, rebind, "", not_found, "Not found"},
      {"rebinding /input", "POST", "/input" + k, rebind,
       "Origin: http://" + rebind + "\r\nSec-Fetch-Site: same-origin\r\n", not_found, "Not found"},
      {"rebinding /rtc", "GET", "/rtc" + k, rebind, "", not_found, "Not found"},
      {"rebinding dev route", "GET", "/" + dev_room + k, rebind, "", not_found, "Not found"},
      {"no Host", "POST", "/input" + k, std::nullopt, "", not_found, "Not found"},
      {"the page's own", "POST", "/input" + k, own,
       "Origin: http://" + own + "\r\nSec-Fetch-Site: same-origin\r\n", ok, "ok"},
      {"typed address", "POST", "/input" + k, own, "", ok, "ok"},
      {"IPv6 literal", "POST", "/input" + k, "[::1]:8080", "Origin: http://[::1]:8080\r\n", ok, "ok"},
      {"IPv6 literal /cursor", "GET", "/cursor" + k, "[::1]:8080", "", ok, "0.5 0.5"},
      {"localhost", "POST", "/input" + k, "localhost:8080", "Origin: http://localhost:8080\r\n", ok, "ok"},
      {"host name", "POST", "/input" + k, name + ":8080", "Origin: http://" + name + ":8080\r\n", ok, "ok"},
      {"host name .local page", "GET", "/" + k, name + ".local", "", ok, page},
      {"cross-site link to the page", "GET", "/" + k, own,
       "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", ok, page},
  };
}

}  // namespace corvel::test

#include "http/request_guard.h"

#include <algorithm>

#include "async/asio.h"

namespace corvel {
namespace {

constexpr std::size_t MAX_PORT_DIGITS = 5;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= MAX_PORT_DIGITS &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four decimal numbers of 0 to 255 without leading zeros, as inet_pton
// reads them. Not the system's parser: Windows' also takes the shorthand
// forms ("127.1", "0x7f.0.0.1"), which are names to a browser's Host check.
bool is_ipv4(std::string_view text) {
  constexpr int PARTS = 4;
  for (int part = 0; part < PARTS; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return false;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255 || (digits > 1 && text[0] == '0')) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
}

bool is_ipv6(std::string_view text) {
  boost::system::error_code ec;
  (void)asio::ip::make_address_v6(std::string(text), ec);
  return !ec;
}

// A page may drive the desktop only from the server's own origin; a typed
// address or a tool sends neither header.
bool input_sender_allowed(const GuardedHeaders& headers) {
  const std::string own_origin = "http://" + std::string(headers.host.front());
  for (std::string_view origin : headers.origin) {
    if (!same_ignoring_case(origin, own_origin)) return false;
  }
  for (std::string_view site : headers.sec_fetch_site) {
    if (same_ignoring_case(site, "cross-site") || same_ignoring_case(site, "same-site")) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> own_host_names(std::string_view host_name) {
  if (host_name.empty()) return {};
  return {std::string(host_name), std::string(host_name) + ".local"};
}

std::vector<std::string> machine_host_names() {
  boost::system::error_code ec;
  const std::string name = asio::ip::host_name(ec);
  return ec ? std::vector<std::string>{} : own_host_names(name);
}

bool host_is_local(std::string_view host, const std::vector<std::string>& own_names) {
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    return is_ipv6(host.substr(1, close - 1)) &&
           (rest.empty() || (rest[0] == ':' && is_port(rest.substr(1))));
  }
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!is_port(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (is_ipv4(host) || same_ignoring_case(host, "localhost")) return true;
  return std::any_of(own_names.begin(), own_names.end(),
                     [&](const std::string& name) { return same_ignoring_case(host, name); });
}

LocalRoute guarded_route(LocalRoute route, const GuardedHeaders& headers,
                         const std::vector<std::string>& own_names) {
  if (headers.host.size() != 1 || !host_is_local(headers.host.front(), own_names))
    return LocalRoute::NotFound;
  if (route == LocalRoute::Input && !input_sender_allowed(headers)) return LocalRoute::NotFound;
  return route;
}

}  // namespace corvel

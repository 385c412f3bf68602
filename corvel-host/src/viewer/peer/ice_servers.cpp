#include "viewer/peer/ice_servers.h"

#include <charconv>

namespace corvel {
namespace {

constexpr std::uint16_t DEFAULT_PORT = 3478;

std::optional<std::string_view> after_scheme(std::string_view url, std::string_view scheme) {
  if (!url.starts_with(scheme) || url.size() <= scheme.size() || url[scheme.size()] != ':')
    return std::nullopt;
  std::string_view rest = url.substr(scheme.size() + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  return rest;
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool split_host_port(std::string_view text, AgentIceServer& server) {
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (host.empty() || host.find_first_of("/@ ") != std::string_view::npos) return false;
  server.host = std::string(host);
  server.port = DEFAULT_PORT;
  if (!port.empty()) {
    const auto number = port_of(port);
    if (!number) return false;
    server.port = *number;
  }
  return true;
}

}  // namespace

std::vector<IceServer> build_ice_servers(const std::string& stun_url,
                                         const std::optional<TurnCredential>& turn) {
  std::vector<IceServer> servers{IceServer{{stun_url}, "", ""}};
  if (turn) servers.push_back(IceServer{turn->urls, turn->username, turn->credential});
  return servers;
}

std::optional<AgentIceServer> agent_ice_server(std::string_view url, std::string_view username,
                                               std::string_view credential) {
  AgentIceServer server;
  std::optional<std::string_view> rest = after_scheme(url, "stun");
  if (!rest) {
    rest = after_scheme(url, "turn");
    if (!rest) return std::nullopt;
    server.relay = true;
    server.username = std::string(username);
    server.credential = std::string(credential);
  }
  std::string_view address = *rest;
  if (const std::size_t query = address.find('?'); query != std::string_view::npos) {
    const std::string_view params = address.substr(query + 1);
    address = address.substr(0, query);
    if (!server.relay || (params != "transport=udp" && params != "transport=UDP")) return std::nullopt;
  }
  if (!split_host_port(address, server)) return std::nullopt;
  return server;
}

std::vector<AgentIceServer> agent_ice_servers(const std::vector<IceServer>& servers) {
  std::vector<AgentIceServer> out;
  for (const IceServer& server : servers) {
    for (const std::string& url : server.urls) {
      if (auto taken = agent_ice_server(url, server.username, server.credential))
        out.push_back(std::move(*taken));
    }
  }
  return out;
}

}  // namespace corvel

// The ICE server list of a new connection, and each URL as the ICE agent
// takes it. The agent (libjuice) relays over UDP only: "turns:" URLs and
// TURN over TCP leave the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/signaling/turn_credential.h"

namespace corvel {

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
  friend bool operator==(const IceServer&, const IceServer&) = default;
};

// The STUN server first, then the TURN credential's servers when there is one.
std::vector<IceServer> build_ice_servers(const std::string& stun_url,
                                         const std::optional<TurnCredential>& turn);

// One URL of the list as the agent takes it.
struct AgentIceServer {
  bool relay = false;  // TURN over UDP; else STUN
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 3478;
  std::string username;
  std::string credential;
  friend bool operator==(const AgentIceServer&, const AgentIceServer&) = default;
};

// "stun:host[:port]" or "turn:host[:port][?transport=udp]"; none for another
// scheme, TURN over TCP or TLS, a missing host or a bad port.
std::optional<AgentIceServer> agent_ice_server(std::string_view url, std::string_view username,
                                               std::string_view credential);
// Every URL of `servers` that the agent takes, in order.
std::vector<AgentIceServer> agent_ice_servers(const std::vector<IceServer>& servers);

}  // namespace corvel

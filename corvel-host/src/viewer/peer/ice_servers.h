// The ICE server list of a new connection and its webrtcbin form.
#pragma once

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

// "stun:host:port" as webrtcbin's "stun://host:port"; none for another scheme.
std::optional<std::string> webrtcbin_stun_uri(std::string_view url);
// "turn:host:port?transport=udp" with its login as
// "turn://user:pass@host:port?transport=udp" (user and pass percent-encoded);
// "turns:" likewise; none for another scheme.
std::optional<std::string> webrtcbin_turn_uri(std::string_view url, std::string_view username,
                                              std::string_view credential);

}  // namespace corvel

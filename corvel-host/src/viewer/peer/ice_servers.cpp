#include "viewer/peer/ice_servers.h"

namespace corvel {
namespace {

std::string percent_encode(std::string_view text) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 0x0F]);
    }
  }
  return out;
}

// The part after "scheme:" (and an optional "//").
std::optional<std::string_view> after_scheme(std::string_view url, std::string_view scheme) {
  if (!url.starts_with(scheme) || url.size() <= scheme.size() || url[scheme.size()] != ':')
    return std::nullopt;
  std::string_view rest = url.substr(scheme.size() + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::vector<IceServer> build_ice_servers(const std::string& stun_url,
                                         const std::optional<TurnCredential>& turn) {
  std::vector<IceServer> servers{IceServer{{stun_url}, "", ""}};
  if (turn) servers.push_back(IceServer{turn->urls, turn->username, turn->credential});
  return servers;
}

std::optional<std::string> webrtcbin_stun_uri(std::string_view url) {
  auto rest = after_scheme(url, "stun");
  if (!rest) return std::nullopt;
  return "stun://" + std::string(*rest);
}

std::optional<std::string> webrtcbin_turn_uri(std::string_view url, std::string_view username,
                                              std::string_view credential) {
  for (std::string_view scheme : {std::string_view("turn"), std::string_view("turns")}) {
    if (auto rest = after_scheme(url, scheme))
      return std::string(scheme) + "://" + percent_encode(username) + ":" + percent_encode(credential) + "@" +
             std::string(*rest);
  }
  return std::nullopt;
}

}  // namespace corvel

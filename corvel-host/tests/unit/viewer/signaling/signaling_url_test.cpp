#include <gtest/gtest.h>

#include "viewer/signaling/signaling_connection.h"

namespace corvel {
namespace {

TEST(SignalingUrl, HostAndPort) {
  struct Case {
    std::string_view url;
    std::optional<SignalingEndpoint> endpoint;
  };
  for (const auto& c : std::vector<Case>{
           {"wss://signal.corvel.example:8443", SignalingEndpoint{"signal.corvel.example", 8443}},
           {"wss://signal.corvel.example:8443/", SignalingEndpoint{"signal.corvel.example", 8443}},
           {"wss://localhost", SignalingEndpoint{"localhost", 443}},
           {"wss://[::1]:9000", SignalingEndpoint{"::1", 9000}},
           {"ws://signal.corvel.example:8443", std::nullopt},
           {"https://signal.corvel.example", std::nullopt},
           {"wss://signal.corvel.example:8443/path", std::nullopt},
           {"wss://:8443", std::nullopt},
           {"wss://host:", std::nullopt},
           {"wss://host:0", std::nullopt},
           {"wss://host:65536", std::nullopt},
           {"wss://host:12x", std::nullopt},
           {"wss://user@host:1", std::nullopt},
           {"wss://[::1", std::nullopt},
       }) {
    auto parsed = parse_signaling_url(c.url);
    ASSERT_EQ(parsed.has_value(), c.endpoint.has_value()) << c.url;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.endpoint->host) << c.url;
    EXPECT_EQ(parsed->port, c.endpoint->port) << c.url;
  }
}

}  // namespace
}  // namespace corvel

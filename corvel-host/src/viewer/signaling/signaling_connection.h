// The secure WebSocket connection of one signaling session.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "async/asio.h"
#include "platform/error.h"

namespace corvel {

using SignalingSocket = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct SignalingEndpoint {
  std::string host;  // without brackets for an IPv6 literal
  std::uint16_t port = 443;
};

// "wss://host[:port]" with no path other than "/".
Result<SignalingEndpoint> parse_signaling_url(std::string_view url);

// The TLS client context of these roots, made at the first connection and
// kept: loading the system's roots parses every certificate, which each retry
// of an unreachable service would repeat.
struct TlsContextCache {
  std::mutex mutex;
  std::shared_ptr<asio::ssl::context> context;
};

struct TlsTrust {
  // PEM file of one more trusted authority besides the public roots.
  std::optional<std::string> extra_ca_file;
  std::shared_ptr<TlsContextCache> cache = std::make_shared<TlsContextCache>();  // shared by copies
};

// A connected socket with its TLS context (which must outlive it).
struct SignalingConnection {
  std::shared_ptr<asio::ssl::context> tls;
  std::unique_ptr<SignalingSocket> socket;
};

// Resolves, connects, runs TLS (server name, chain and host name checked)
// and the WebSocket handshake on "/", all within `time_limit`.
asio::awaitable<Result<SignalingConnection>> connect_signaling(std::string_view url, const TlsTrust& trust,
                                                               std::chrono::milliseconds time_limit);

}  // namespace corvel

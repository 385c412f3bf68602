#include "viewer/signaling/signaling_connection.h"

#include <charconv>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/tls_roots.h"

namespace corvel {
namespace {

using boost::system::error_code;
using tcp = asio::ip::tcp;

std::unexpected<Error> step_failed(std::string_view step, const error_code& ec) {
  return fail("signaling " + std::string(step) + ": " + ec.message());
}

// A refused handshake with the reason its certificate check gives, when the
// check is what refused it: no chain to a trusted root, another host's name.
std::unexpected<Error> tls_failed(SSL* ssl, const error_code& ec) {
  std::string text = "signaling TLS: " + ec.message();
  if (long verified = SSL_get_verify_result(ssl); verified != X509_V_OK) {
    text += " (" + std::string(X509_verify_cert_error_string(verified)) + ")";
  }
  return fail(std::move(text));
}

// The server name and the name the certificate must carry: an address is
// checked against the certificate's addresses and sent without SNI.
Result<void> expect_server_name(SSL* ssl, const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  if (!ec) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      return fail("signaling TLS: bad address " + host);
    }
    return {};
  }
  // SSL_set_tlsext_host_name without its C cast.
  if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
               const_cast<char*>(host.c_str())) != 1 ||
      SSL_set1_host(ssl, host.c_str()) != 1) {
    return fail("signaling TLS: bad host name " + host);
  }
  return {};
}

std::string host_header(const SignalingEndpoint& endpoint) {
  std::string host = endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
  if (endpoint.port != 443) host += ":" + std::to_string(endpoint.port);
  return host;
}

// Everything the time limit may have to cancel; shared with its timer.
struct Attempt {
  explicit Attempt(const asio::any_io_executor& executor) : resolver(executor) {}
  tcp::resolver resolver;
  std::shared_ptr<asio::ssl::context> tls;  // outlives the socket that uses it
  std::unique_ptr<SignalingSocket> socket;
  bool finished = false;
  bool timed_out = false;
};

}  // namespace

Result<SignalingEndpoint> parse_signaling_url(std::string_view url) {
  constexpr std::string_view SCHEME = "wss://";
  if (!url.starts_with(SCHEME)) return fail("signaling URL is not wss://: " + std::string(url));
  std::string_view rest = url.substr(SCHEME.size());
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view path = rest.substr(authority.size());
  if (!path.empty() && path != "/") return fail("signaling URL has a path: " + std::string(url));

  SignalingEndpoint endpoint;
  std::string_view port_text;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("signaling URL host: " + std::string(url));
    endpoint.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return fail("signaling URL host: " + std::string(url));
      port_text = after.substr(1);
    }
  } else {
    auto colon = authority.find(':');
    endpoint.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (endpoint.host.empty()) return fail("signaling URL has no host: " + std::string(url));
  if (authority.find_first_of("@?#") != std::string_view::npos) {
    return fail("signaling URL host: " + std::string(url));
  }
  if (!port_text.empty() || authority.ends_with(':')) {
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
      return fail("signaling URL port: " + std::string(url));
    }
    endpoint.port = static_cast<std::uint16_t>(port);
  }
  return endpoint;
}

namespace {

Result<std::shared_ptr<asio::ssl::context>> client_context(const TlsTrust& trust) {
  std::lock_guard lock(trust.cache->mutex);
  if (trust.cache->context) return trust.cache->context;
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  if (auto roots = trust_public_roots(tls->native_handle()); !roots) {
    return fail("signaling " + roots.error().message);
  }
  error_code ec;
  if (trust.extra_ca_file) {
    tls->load_verify_file(*trust.extra_ca_file, ec);
    if (ec) return step_failed("TLS extra CA file " + *trust.extra_ca_file, ec);
  }
  tls->set_verify_mode(asio::ssl::verify_peer);
  trust.cache->context = tls;  // only a context that loaded is kept
  return tls;
}

}  // namespace

asio::awaitable<Result<SignalingConnection>> connect_signaling(std::string_view url, const TlsTrust& trust,
                                                               std::chrono::milliseconds time_limit) {
  auto endpoint = parse_signaling_url(url);
  if (!endpoint) co_return std::unexpected(endpoint.error());
  auto executor = co_await asio::this_coro::executor;

  auto made = client_context(trust);
  if (!made) co_return std::unexpected(made.error());
  std::shared_ptr<asio::ssl::context> tls = std::move(*made);
  error_code ec;

  auto attempt = std::make_shared<Attempt>(executor);
  attempt->tls = tls;
  attempt->socket = std::make_unique<SignalingSocket>(executor, *tls);
  SignalingSocket& socket = *attempt->socket;
  if (auto named = expect_server_name(socket.next_layer().native_handle(), endpoint->host); !named) {
    co_return std::unexpected(named.error());
  }

  // The limit closes whatever step is running; that step then fails.
  asio::steady_timer limit(executor);
  limit.expires_after(time_limit);
  limit.async_wait([attempt](const error_code& wait_error) {
    if (wait_error || attempt->finished) return;
    attempt->timed_out = true;
    attempt->resolver.cancel();
    if (attempt->socket) beast::get_lowest_layer(*attempt->socket).close();
  });
  auto result = [&](std::unexpected<Error> failure) -> Result<SignalingConnection> {
    attempt->finished = true;
    limit.cancel();
    if (attempt->timed_out) {
      return fail("signaling connect timed out after " + std::to_string(time_limit.count()) + " ms");
    }
    return failure;
  };

  // Named values, not temporaries, across each co_await (GCC 12).
  std::string port = std::to_string(endpoint->port);
  std::string host = host_header(*endpoint);
  auto addresses = co_await attempt->resolver.async_resolve(endpoint->host, port,
                                                            asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return result(step_failed("resolve " + endpoint->host, ec));
  co_await beast::get_lowest_layer(socket).async_connect(addresses,
                                                         asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return result(step_failed("connect", ec));
  co_await socket.next_layer().async_handshake(asio::ssl::stream_base::client,
                                               asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return result(tls_failed(socket.next_layer().native_handle(), ec));
  // Only the handshake's own headers: no user agent, no subprotocol.
  socket.set_option(beast::websocket::stream_base::decorator(
      [](beast::websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  co_await socket.async_handshake(host, "/", asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return result(step_failed("WebSocket handshake", ec));

  if (attempt->timed_out) co_return result(fail(""));
  attempt->finished = true;
  limit.cancel();
  co_return SignalingConnection{.tls = std::move(tls), .socket = std::move(attempt->socket)};
}

}  // namespace corvel

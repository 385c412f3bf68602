// The signaling connection's TLS trust: the public root list of the platform
// (on Windows the one built into the program), the extra authority of the
// run, and the host name, against a real TLS WebSocket server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <openssl/ssl.h>

#include "platform/tls_roots.h"
#include "support/tls_authority.h"
#include "viewer/signaling/signaling_connection.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Wine's TLS handshakes are slow; this only bounds a hang.
constexpr auto CONNECT_LIMIT = 60s;

// Accepts TLS WebSocket connections with one certificate until it goes.
class TlsWebSocketServer {
 public:
  explicit TlsWebSocketServer(const test::PemCertificate& served)
      : tls_(asio::ssl::context::tls_server),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    tls_.use_certificate_chain(asio::buffer(served.cert));
    tls_.use_private_key(asio::buffer(served.key), asio::ssl::context::pem);
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsWebSocketServer() {
    io_.stop();
    thread_.join();
  }
  TlsWebSocketServer(const TlsWebSocketServer&) = delete;
  TlsWebSocketServer& operator=(const TlsWebSocketServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  using Stream = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  void accept() {
    acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
      if (ec) return;
      auto stream = std::make_shared<Stream>(std::move(socket), tls_);
      stream->next_layer().async_handshake(asio::ssl::stream_base::server, [stream](const error_code& shake) {
        if (shake) return;
        stream->async_accept([stream](const error_code& accepted) {
          if (accepted) return;
          auto buffer = std::make_shared<beast::flat_buffer>();
          stream->async_read(*buffer, [stream, buffer](const error_code&, std::size_t) {});
        });
      });
      accept();
    });
  }

  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// A file of the test's own, removed with it.
class TempFile {
 public:
  explicit TempFile(const std::string& text)
      : path_(std::filesystem::temp_directory_path() /
              ("corvel-tls-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
               ".pem")) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// `io` outlives the connection's socket.
Result<SignalingConnection> connect_once(asio::io_context& io, const std::string& url,
                                         const TlsTrust& trust) {
  io.restart();
  std::optional<Result<SignalingConnection>> connected;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        connected = co_await connect_signaling(
            url, trust, std::chrono::duration_cast<std::chrono::milliseconds>(CONNECT_LIMIT));
      },
      asio::detached);
  io.run();
  return std::move(connected).value();
}

enum class Issuer { Trusted, Rogue };

struct TrustCase {
  const char* name;
  Issuer issuer;
  std::vector<std::string> names;  // the server certificate's alternative names
  bool extra_ca;  // the trusted authority is the run's extra CA
  const char* host;  // as the URL names the server
  const char* refusal;  // the error text, or null when the connection is made
};

TEST(SignalingTls, TrustsTheRootListTheExtraAuthorityAndTheHostNameOnly) {
  const test::TlsAuthority trusted("Corvel test trusted CA");
  const test::TlsAuthority rogue("Corvel test rogue CA");
  const TempFile trusted_file(trusted.cert_pem());
  const std::vector<std::string> local = {"DNS:localhost", "IP:127.0.0.1"};
  for (const auto& c : std::vector<TrustCase>{
           {"extra CA, name", Issuer::Trusted, local, true, "localhost", nullptr},
           {"extra CA, address", Issuer::Trusted, local, true, "127.0.0.1", nullptr},
           {"no extra CA: not in the root list", Issuer::Trusted, local, false, "localhost",
            "signaling TLS: certificate verify failed (unable to get local issuer certificate)"},
           {"another authority", Issuer::Rogue, local, true, "localhost",
            "signaling TLS: certificate verify failed (unable to get local issuer certificate)"},
           {"another host's name",
            Issuer::Trusted,
            {"DNS:elsewhere.example"},
            true,
            "localhost",
            "signaling TLS: certificate verify failed (hostname mismatch)"},
           {"another address",
            Issuer::Trusted,
            {"DNS:localhost", "IP:127.0.0.2"},
            true,
            "127.0.0.1",
            "signaling TLS: certificate verify failed (IP address mismatch)"},
       }) {
    SCOPED_TRACE(c.name);
    const TlsWebSocketServer server((c.issuer == Issuer::Trusted ? trusted : rogue).issue(c.names));
    TlsTrust trust;
    if (c.extra_ca) trust.extra_ca_file = trusted_file.path();
    asio::io_context io;
    auto connected =
        connect_once(io, "wss://" + std::string(c.host) + ":" + std::to_string(server.port()), trust);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(connected) << connected.error().message;
      EXPECT_TRUE(connected->socket->is_open());
    } else {
      ASSERT_FALSE(connected);
      EXPECT_EQ(connected.error().message, c.refusal);
    }
  }
}

// The list a context trusts is the whole PEM text, every certificate of it;
// text without one, or with a block that does not parse, is refused.
TEST(SignalingTls, PemRootsAddEveryCertificateOrRefuse) {
  const test::TlsAuthority first("Corvel test CA one");
  const test::TlsAuthority second("Corvel test CA two");
  struct Case {
    const char* name;
    std::string pem;
    std::optional<std::size_t> added;
  };
  const std::string broken = "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
  for (const auto& c : std::vector<Case>{
           {"one", first.cert_pem(), 1},
           {"two with text between", first.cert_pem() + "# comment\n\n" + second.cert_pem(), 2},
           {"the same twice", first.cert_pem() + first.cert_pem(), 2},
           {"empty", "", std::nullopt},
           {"no certificate", "just text\n", std::nullopt},
           {"a broken block after a good one", first.cert_pem() + broken, std::nullopt},
           {"a private key only", first.issue({"DNS:localhost"}).key, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_NE(context, nullptr);
    auto added = trust_pem_roots(context.get(), c.pem);
    ASSERT_EQ(added.has_value(), c.added.has_value()) << (added ? "" : added.error().message);
    if (added) {
      EXPECT_EQ(*added, *c.added);
    }
  }
}

}  // namespace
}  // namespace corvel

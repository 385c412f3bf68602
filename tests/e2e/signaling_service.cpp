#include "signaling_service.h"

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

namespace corvel::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using nlohmann::json;

struct Outgoing {
  enum class Kind { Text, Binary, Ping, Close } kind;
  std::string data;
};

struct Conn {
  Conn(tcp::socket socket, asio::ssl::context& tls) : ws(std::move(socket), tls) {}
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  std::deque<Outgoing> queue;
  bool writing = false;
  bool is_host = false;
  bool is_viewer = false;
  std::string code;
  int number = 0;
};

std::string type_of(const json& message) {
  auto type = message.find("type");
  return type != message.end() && type->is_string() ? type->get<std::string>() : std::string();
}

}  // namespace

struct SignalingService::Impl {
  // Before the io_context: sockets left in its handlers still use it.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  ServiceOptions options;

  // Touched on the service thread only.
  std::shared_ptr<Conn> host;
  std::shared_ptr<Conn> viewer;
  int host_count = 0;
  bool silent = false;
  bool refuse = false;

  // Shared with the test's thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<HostEvent> events;
  std::deque<std::string> viewer_frames;

  void record(HostEvent::Kind kind, int connection, std::string text) {
    {
      std::lock_guard lock(mutex);
      events.push_back({kind, connection, std::move(text), std::chrono::steady_clock::now()});
    }
    changed.notify_all();
  }

  void send(const std::shared_ptr<Conn>& conn, Outgoing message) {
    if (!conn || (conn->is_host && silent)) return;
    conn->queue.push_back(std::move(message));
    if (conn->writing) return;
    conn->writing = true;
    asio::co_spawn(io, flush(conn), asio::detached);
  }

  asio::awaitable<void> flush(std::shared_ptr<Conn> conn) {
    error_code ec;
    while (!conn->queue.empty()) {
      Outgoing message = std::move(conn->queue.front());
      conn->queue.pop_front();
      switch (message.kind) {
        case Outgoing::Kind::Text:
        case Outgoing::Kind::Binary:
          conn->ws.text(message.kind == Outgoing::Kind::Text);
          co_await conn->ws.async_write(asio::buffer(message.data),
                                        asio::redirect_error(asio::use_awaitable, ec));
          break;
        case Outgoing::Kind::Ping: {
          websocket::ping_data payload(message.data);
          co_await conn->ws.async_ping(payload, asio::redirect_error(asio::use_awaitable, ec));
          break;
        }
        case Outgoing::Kind::Close:
          co_await conn->ws.async_close(websocket::close_code::normal,
                                        asio::redirect_error(asio::use_awaitable, ec));
          break;
      }
      if (ec) break;
    }
    conn->queue.clear();
    conn->writing = false;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::make_shared<Conn>(std::move(socket), tls)), asio::detached);
    }
  }

  // The upgrade request is read up to its blank line and answered 403.
  asio::awaitable<void> refuse_upgrade(std::shared_ptr<Conn> conn) {
    error_code ec;
    std::string request;
    co_await asio::async_read_until(conn->ws.next_layer(), asio::dynamic_buffer(request), "\r\n\r\n",
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    static const std::string RESPONSE =
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\nConnection: close\r\n\r\nrefused";
    co_await asio::async_write(conn->ws.next_layer(), asio::buffer(RESPONSE),
                               asio::redirect_error(asio::use_awaitable, ec));
    beast::get_lowest_layer(conn->ws).close();
  }

  void on_text(const std::shared_ptr<Conn>& conn, const std::string& text) {
    json message = json::parse(text, nullptr, false);
    std::string type = message.is_object() ? type_of(message) : std::string();
    if (type == "register" && !conn->is_viewer) {
      if (!conn->is_host) {
        conn->is_host = true;
        conn->number = ++host_count;
        record(HostEvent::Kind::Connected, conn->number, "");
      }
      auto code = message.find("code");
      conn->code = code != message.end() && code->is_string() ? code->get<std::string>() : "";
      host = conn;
    } else if (type == "join" && !conn->is_host) {
      conn->is_viewer = true;
      viewer = conn;
      auto code = message.find("code");
      if (host && code != message.end() && *code == host->code) {
        send(host, {Outgoing::Kind::Text, json{{"type", "viewer-joined"}}.dump()});
      }
      return;
    } else if (conn->is_viewer) {
      if (type == "signal") send(host, {Outgoing::Kind::Text, text});
      return;
    }
    if (!conn->is_host) return;
    record(HostEvent::Kind::Text, conn->number, text);
    if (type == "turn-cred" && options.answer_turn_cred) {
      json reply{{"type", "turn-cred"},
                 {"urls", options.turn.urls},
                 {"username", options.turn.username},
                 {"credential", options.turn.credential}};
      send(conn, {Outgoing::Kind::Text, reply.dump()});
    } else if (type == "signal") {
      {
        std::lock_guard lock(mutex);
        viewer_frames.push_back(text);
      }
      changed.notify_all();
      send(viewer, {Outgoing::Kind::Text, text});
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<Conn> conn) {
    error_code ec;
    co_await conn->ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (refuse) {
      co_await refuse_upgrade(conn);
      co_return;
    }
    co_await conn->ws.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    conn->ws.control_callback(
        [this, weak = std::weak_ptr<Conn>(conn)](websocket::frame_type kind, beast::string_view payload) {
          auto c = weak.lock();
          if (c && c->is_host && kind == websocket::frame_type::pong) {
            record(HostEvent::Kind::Pong, c->number, std::string(payload));
          }
        });
    beast::flat_buffer buffer;
    for (;;) {
      co_await conn->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      if (conn->ws.got_text()) on_text(conn, beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
    }
    if (conn->is_host) record(HostEvent::Kind::Disconnected, conn->number, ec.message());
    if (host == conn) host.reset();
    if (viewer == conn) viewer.reset();
  }

  template <class F>
  void on_service_thread(F f) {
    asio::post(io, std::move(f));
  }
};

SignalingService::SignalingService(std::filesystem::path dir, ServiceOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  TestCertificate certificate;
  if (impl_->options.certificate) {
    certificate = *impl_->options.certificate;
  } else {
    TestCa ca(dir, "signaling-test");
    certificate = ca.issue("signaling-localhost", {"DNS:localhost", "IP:127.0.0.1"});
    ca_file_ = ca.cert_file();
  }
  impl_->tls.use_certificate_chain_file(certificate.cert_file.string());
  impl_->tls.use_private_key_file(certificate.key_file.string(), asio::ssl::context::pem);

  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

SignalingService::~SignalingService() {
  impl_->io.stop();
  impl_->thread.join();
}

std::string SignalingService::url() const { return "wss://localhost:" + std::to_string(port_); }

std::optional<HostEvent> SignalingService::next_host_event(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->events.empty(); })) {
    return std::nullopt;
  }
  HostEvent event = std::move(impl_->events.front());
  impl_->events.pop_front();
  return event;
}

std::optional<std::string> SignalingService::next_host_text(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto event = next_host_event(left);
    if (!event) return std::nullopt;
    if (event->kind == HostEvent::Kind::Text) return event->text;
  }
}

void SignalingService::send_to_host(const std::string& text) {
  impl_->on_service_thread([impl = impl_.get(), text] {
    impl->send(impl->host, {Outgoing::Kind::Text, text});
  });
}

void SignalingService::send_binary_to_host(const std::string& bytes) {
  impl_->on_service_thread([impl = impl_.get(), bytes] {
    impl->send(impl->host, {Outgoing::Kind::Binary, bytes});
  });
}

void SignalingService::ping_host(const std::string& payload) {
  impl_->on_service_thread([impl = impl_.get(), payload] {
    impl->send(impl->host, {Outgoing::Kind::Ping, payload});
  });
}

void SignalingService::go_silent(bool silent) {
  impl_->on_service_thread([impl = impl_.get(), silent] { impl->silent = silent; });
}

void SignalingService::close_host() {
  impl_->on_service_thread([impl = impl_.get()] { impl->send(impl->host, {Outgoing::Kind::Close, ""}); });
}

void SignalingService::drop_host() {
  impl_->on_service_thread([impl = impl_.get()] {
    if (impl->host) beast::get_lowest_layer(impl->host->ws).close();
  });
}

void SignalingService::refuse_handshakes(bool refuse) {
  impl_->on_service_thread([impl = impl_.get(), refuse] { impl->refuse = refuse; });
}

void SignalingService::viewer_join(const std::string& code) {
  impl_->on_service_thread([impl = impl_.get(), code] {
    if (impl->host && impl->host->code == code) {
      impl->send(impl->host, {Outgoing::Kind::Text, json{{"type", "viewer-joined"}}.dump()});
    }
  });
}

void SignalingService::viewer_send(const std::string& text) {
  impl_->on_service_thread([impl = impl_.get(), text] {
    impl->send(impl->host, {Outgoing::Kind::Text, text});
  });
}

std::optional<std::string> SignalingService::next_viewer_frame(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->viewer_frames.empty(); })) {
    return std::nullopt;
  }
  std::string frame = std::move(impl_->viewer_frames.front());
  impl_->viewer_frames.pop_front();
  return frame;
}

}  // namespace corvel::e2e

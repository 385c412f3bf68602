#include "http/local_http_server.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "async/asio.h"
#include "core/thread_body.h"
#include "http/request_guard.h"

namespace corvel {
namespace {

namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto ACCEPT_RETRY_PAUSE = std::chrono::milliseconds(50);
// How often a "/cursor" answer looks whether the woken tracker has sampled.
constexpr auto FRESH_POLL_INTERVAL = std::chrono::milliseconds(1);

constexpr std::string_view TOO_LARGE_BODY = "Payload too large";

using Response = http::response<http::vector_body<std::uint8_t>>;

Response make_response(const LocalAnswer& answer, unsigned version) {
  Response response{static_cast<http::status>(answer.status), version};
  response.set(http::field::content_type,
               beast::string_view(answer.content_type.data(), answer.content_type.size()));
  return response;
}

template <class Request>
GuardedHeaders guarded_headers(const Request& request) {
  GuardedHeaders headers;
  const auto values = [&](beast::string_view name, std::vector<std::string_view>& out) {
    for (auto [it, end] = request.equal_range(name); it != end; ++it) {
      out.emplace_back(it->value().data(), it->value().size());
    }
  };
  values("Host", headers.host);
  values("Origin", headers.origin);
  values("Sec-Fetch-Site", headers.sec_fetch_site);
  return headers;
}

// A resting cursor tracker is woken and its next sample awaited on a timer,
// so no worker thread waits meanwhile.
asio::awaitable<void> await_fresh_cursor(CursorDemand& demand) {
  std::optional<CursorDemand::Pending> pending;
  if (demand.poll_fresh(pending)) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  beast::error_code ec;
  while (!ec && !demand.poll_fresh(pending)) {
    timer.expires_after(FRESH_POLL_INTERVAL);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

asio::awaitable<void> serve_connection(beast::tcp_stream stream, ConnectionLimits::Slot /*held while open*/,
                                       std::shared_ptr<const LocalServerContext> context, HttpLimits limits) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (std::size_t served = 0; served < limits.keep_alive_max_requests; ++served) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.header_limit));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(limits.head_timeout);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;

    const auto& request = parser.get();
    const LocalRoute route =
        guarded_route(route_for(std::string_view(request.target().data(), request.target().size()),
                                context->access_token, context->dev_room_code),
                      guarded_headers(request), context->own_names);
    bool keep_alive = request.keep_alive();
    LocalAnswer answer;
    if (route != LocalRoute::Input) {
      if (route == LocalRoute::Cursor) co_await await_fresh_cursor(*context->cursor_demand);
      answer = answer_for(route, *context);
      if (!parser.is_done()) keep_alive = false;  // its body is never read
    } else if (parser.content_length() && *parser.content_length() > limits.input_body_limit) {
      answer = {413, TEXT_TYPE, {TOO_LARGE_BODY.begin(), TOO_LARGE_BODY.end()}};
      keep_alive = false;
    } else {
      if (!parser.is_done()) {
        parser.body_limit(limits.input_body_limit);
        stream.expires_after(limits.body_timeout);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      }
      if (ec == http::error::body_limit) {
        answer = {413, TEXT_TYPE, {TOO_LARGE_BODY.begin(), TOO_LARGE_BODY.end()}};
      } else {
        // A body cut off part-way still counts with what arrived.
        answer = answer_input(parser.get().body(), *context);
      }
      if (ec) keep_alive = false;
    }

    Response response = make_response(answer, request.version());
    const std::size_t length = answer.body.size();
    if (request.method() != http::verb::head) response.body() = std::move(answer.body);
    response.content_length(length);
    response.keep_alive(keep_alive);
    stream.expires_after(limits.write_timeout);
    ec = {};
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !keep_alive) break;
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

struct LocalHttpServer::Impl {
  // Destroyed in reverse: the accepting side (whose pending accept holds a
  // socket of the workers' context) goes before the workers' context.
  asio::io_context work_context;
  asio::io_context accept_context{1};
  tcp::acceptor acceptor{accept_context};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_guard;
  std::vector<std::thread> threads;
  bool started = false;

  asio::awaitable<void> accept_loop(std::shared_ptr<const LocalServerContext> context, HttpLimits limits) {
    asio::steady_timer pause(accept_context);
    ConnectionLimits connections(limits.connections_per_address, limits.connections_in_all);
    while (true) {
      beast::error_code ec;
      auto strand = asio::make_strand(work_context);
      tcp::socket socket =
          co_await acceptor.async_accept(strand, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors and the like: try again shortly.
        pause.expires_after(ACCEPT_RETRY_PAUSE);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      const tcp::endpoint peer = socket.remote_endpoint(ec);
      if (ec) continue;  // already gone
      std::optional<ConnectionLimits::Slot> slot = connections.admit(peer.address().to_string());
      if (!slot) continue;  // closed here, so the queue behind it keeps moving
      asio::co_spawn(
          strand, serve_connection(beast::tcp_stream(std::move(socket)), std::move(*slot), context, limits),
          asio::detached);
    }
  }
};

LocalHttpServer::LocalHttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalHttpServer::~LocalHttpServer() {
  impl_->accept_context.stop();
  impl_->work_context.stop();
  for (std::thread& thread : impl_->threads) thread.join();
  // Let the accept loop see its acceptor closed and end, here.
  beast::error_code ec;
  impl_->acceptor.close(ec);
  impl_->accept_context.restart();
  impl_->accept_context.run();
}

Result<std::unique_ptr<LocalHttpServer>> LocalHttpServer::bind(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid address " + std::string(address));
  beast::error_code ec;
  const asio::ip::address host = asio::ip::make_address(std::string(address.substr(0, colon)), ec);
  if (ec) return fail(ec.message());
  unsigned port = 0;
  const std::string_view port_text = address.substr(colon + 1);
  for (char c : port_text) {
    if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned>(c - '0')) > 65535) {
      return fail("invalid port " + std::string(port_text));
    }
  }
  if (port_text.empty()) return fail("invalid port");

  auto impl = std::make_unique<Impl>();
  const tcp::endpoint endpoint(host, static_cast<std::uint16_t>(port));
  tcp::acceptor& acceptor = impl->acceptor;
  if (acceptor.open(endpoint.protocol(), ec); ec) return fail(ec.message());
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) return fail(ec.message());
  if (acceptor.bind(endpoint, ec); ec) return fail(ec.message());
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return fail(ec.message());
  return std::unique_ptr<LocalHttpServer>(new LocalHttpServer(std::move(impl)));
}

std::uint16_t LocalHttpServer::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

Result<void> LocalHttpServer::start(LocalServerContext context, unsigned worker_count, HttpLimits limits) {
  if (impl_->started) return fail("already started");
  impl_->started = true;
  auto shared = std::make_shared<const LocalServerContext>(std::move(context));
  impl_->work_guard.emplace(impl_->work_context.get_executor());
  asio::co_spawn(impl_->accept_context, impl_->accept_loop(shared, limits), asio::detached);
  try {
    impl_->threads.emplace_back(
        [this] { run_thread_body("http-accept", [this] { impl_->accept_context.run(); }); });
    for (unsigned i = 0; i < worker_count; ++i) {
      impl_->threads.emplace_back(
          [this] { run_thread_body("http-worker", [this] { impl_->work_context.run(); }); });
    }
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace corvel

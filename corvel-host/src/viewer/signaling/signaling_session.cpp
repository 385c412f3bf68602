#include "viewer/signaling/signaling_session.h"

#include <memory>
#include <variant>

#include "core/config.h"
#include "viewer/signaling/signaling_messages.h"

namespace corvel {
namespace {

using boost::system::error_code;
namespace websocket = beast::websocket;

// The parts of a session that its tasks share; everything runs on the
// session's strand. The session stops it when it ends, so a dead
// connection is neither written to nor kept alive by its periodic tasks.
struct SessionLink {
  SessionLink(SignalingConnection c, const asio::any_io_executor& executor)
      : connection(std::move(c)), writer_wake(executor), keepalive_timer(executor), turn_cred_timer(executor),
        silence_timer(executor) {}

  SignalingSocket& socket() { return *connection.socket; }

  void stop() {
    ended = true;
    outbox->close();
    writer_wake.cancel();
    keepalive_timer.cancel();
    turn_cred_timer.cancel();
    silence_timer.cancel();
    error_code ignored;
    beast::get_lowest_layer(socket()).socket().close(ignored);
  }

  SignalingConnection connection;
  SignalOutboxHandle outbox = std::make_shared<SignalOutbox>();
  asio::steady_timer writer_wake;
  asio::steady_timer keepalive_timer;
  asio::steady_timer turn_cred_timer;
  asio::steady_timer silence_timer;
  std::uint64_t silence_generation = 0;
  bool silent = false;
  bool ended = false;
};

// Any frame restarts the wait; when it runs out the socket is closed, which
// ends the pending read.
void arm_silence(const std::shared_ptr<SessionLink>& link, std::chrono::milliseconds limit) {
  std::uint64_t generation = ++link->silence_generation;
  link->silence_timer.expires_after(limit);
  link->silence_timer.async_wait([weak = std::weak_ptr<SessionLink>(link), generation](const error_code& ec) {
    auto l = weak.lock();
    if (ec || !l || l->ended || l->silence_generation != generation) return;
    l->silent = true;
    error_code ignored;
    beast::get_lowest_layer(l->socket()).socket().close(ignored);
  });
}

void disarm_silence(SessionLink& link) {
  ++link.silence_generation;
  link.silence_timer.cancel();
}

asio::awaitable<void> signal_writer_task(std::shared_ptr<SessionLink> link) {
  SignalingSocket& socket = link->socket();
  error_code ec;
  for (;;) {
    while (auto message = link->outbox->pop()) {
      socket.text(true);
      co_await socket.async_write(asio::buffer(*message), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        link->outbox->close();
        co_return;
      }
    }
    if (link->outbox->closed()) co_return;
    link->writer_wake.expires_at(asio::steady_timer::time_point::max());
    co_await link->writer_wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

// The message is built by the caller and passed as a named value: GCC 12
// mishandles temporaries converted into coroutine parameters.
asio::awaitable<void> repeat_every(std::shared_ptr<SessionLink> link, asio::steady_timer& timer,
                                   std::chrono::milliseconds interval, std::string message) {
  error_code ec;
  for (;;) {
    timer.expires_after(interval);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec || link->ended) co_return;
    if (!link->outbox->push_text(message)) co_return;
  }
}

asio::awaitable<void> register_keepalive_task(std::shared_ptr<SessionLink> link,
                                              std::chrono::milliseconds interval, std::string host_id,
                                              std::string reg_token) {
  auto& timer = link->keepalive_timer;
  std::string message = register_message(host_id, reg_token);
  co_await repeat_every(std::move(link), timer, interval, std::move(message));
}

asio::awaitable<void> turn_cred_refresh_task(std::shared_ptr<SessionLink> link,
                                             std::chrono::milliseconds interval) {
  auto& timer = link->turn_cred_timer;
  std::string message = turn_cred_request_message();
  co_await repeat_every(std::move(link), timer, interval, std::move(message));
}

bool connection_ended(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

asio::awaitable<Result<void>> read_loop(const std::shared_ptr<SessionLink>& link,
                                        SignalingSessionState& state, const SignalingSetup& setup) {
  SignalingSocket& socket = link->socket();
  // Pings (answered by the WebSocket layer itself), pongs and the close
  // frame count as frames for the silence rule too.
  socket.control_callback([weak = std::weak_ptr<SessionLink>(link), limit = setup.timing.silence_timeout](
                              websocket::frame_type, beast::string_view) {
    if (auto l = weak.lock(); l && !l->ended) arm_silence(l, limit);
  });
  beast::flat_buffer buffer;
  error_code ec;
  for (;;) {
    arm_silence(link, setup.timing.silence_timeout);
    co_await socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    disarm_silence(*link);
    if (link->silent) {
      setup.lines.err(silence_line());
      co_return Result<void>{};
    }
    if (connection_ended(ec)) co_return Result<void>{};
    if (ec) co_return fail("signaling read: " + ec.message());
    if (socket.got_text()) {
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      auto handled = co_await handle_signaling_text(text, state);
      if (!handled) co_return handled;
    } else {
      buffer.consume(buffer.size());
    }
  }
}

}  // namespace

asio::awaitable<Result<void>> signaling_session(const RtcHostContext& ctx, const SignalingSetup& setup) {
  auto connected = co_await connect_signaling(setup.url, setup.trust, setup.timing.connect_timeout);
  if (!connected) co_return std::unexpected(connected.error());

  auto executor = co_await asio::this_coro::executor;
  auto link = std::make_shared<SessionLink>(std::move(*connected), executor);
  link->outbox->set_wakeup([executor, weak = std::weak_ptr<SessionLink>(link)] {
    asio::post(executor, [weak] {
      if (auto l = weak.lock()) l->writer_wake.cancel();
    });
  });
  asio::co_spawn(executor, signal_writer_task(link), asio::detached);
  // Whatever way the session ends, its tasks stop with it. Peer connections
  // keep their own references; none is closed here.
  struct StopOnEnd {
    std::shared_ptr<SessionLink> link;
    ~StopOnEnd() { link->stop(); }
  } stop_on_end{link};

  auto [host_id, reg_token] = ctx.shared_config->with(
      [](const Config& config) { return std::pair(config.host_id, config.reg_token); });

  SignalingSessionState state{
      .ctx = &ctx,
      .build_peer = setup.build_peer,
      .lines = setup.lines,
      .outbox = link->outbox,
      .turn_cred_slot = nullptr,
      .current_peer = nullptr,
  };
  Result<void> ended;
  if (!link->outbox->push_text(register_message(host_id, reg_token))) {
    ended = fail("signal outbox closed before register");
  } else {
    setup.lines.out(registered_line(format_display_id(host_id)));
    state.turn_cred_slot = std::make_shared<TurnCredSlot>();
    link->outbox->push_text(turn_cred_request_message());
    asio::co_spawn(executor, turn_cred_refresh_task(link, setup.timing.turn_cred_refresh), asio::detached);
    asio::co_spawn(executor,
                   register_keepalive_task(link, setup.timing.register_keepalive, host_id, reg_token),
                   asio::detached);
    ended = co_await read_loop(link, state, setup);
  }
  co_return ended;
}

asio::awaitable<void> signaling_reconnect_loop(RtcHostContext ctx, SignalingSetup setup) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (;;) {
    Result<void> ended;
    try {
      ended = co_await signaling_session(ctx, setup);
    } catch (const std::exception& e) {
      ended = fail(e.what());
    }
    if (!ended) setup.lines.err(reconnect_line(ended.error().message));
    pause.expires_after(setup.timing.reconnect_delay);
    error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace corvel

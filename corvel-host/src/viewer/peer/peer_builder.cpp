#include "viewer/peer/peer_builder.h"

#include <future>
#include <mutex>

#include "core/settings.h"
#include "viewer/peer/peer_hooks.h"
#include "viewer/peer/rtc_runtime.h"

namespace corvel {
namespace {

constexpr std::size_t VIEWER_POOL_THREADS = 4;

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
std::optional<PeerDeps>& installed_deps() {
  static std::optional<PeerDeps> deps;
  return deps;
}

std::shared_future<void>& stack_prepared() {
  static std::shared_future<void> prepared;
  return prepared;
}

boost::asio::any_io_executor own_pool() {
  static const boost::asio::any_io_executor pool = lasting_pool("rtc-viewer", VIEWER_POOL_THREADS);
  return pool;
}

}  // namespace

void install_peer_hooks(PeerHooks hooks) {
  PeerDeps deps{
      .executor = hooks.executor ? *hooks.executor : own_pool(),
      .blocking = std::nullopt,
      .closing = std::nullopt,
      .auth_gate = std::move(hooks.auth_gate),
      .parse_input_line = std::move(hooks.parse_input_line),
      .trickle_local_candidate = std::move(hooks.trickle_local_candidate),
      .timing = PeerTiming{},
  };
  // Off the start-up path, before any viewer comes.
  auto prepared = std::make_shared<std::promise<void>>();
  boost::asio::post(deps.executor, [prepared] {
    prepare_webrtc_stack();
    prepared->set_value();
  });
  std::lock_guard lock(hooks_mutex());
  stack_prepared() = prepared->get_future().share();
  installed_deps() = std::move(deps);
}

void wait_until_webrtc_stack_prepared() {
  std::shared_future<void> prepared;
  {
    std::lock_guard lock(hooks_mutex());
    prepared = stack_prepared();
  }
  if (prepared.valid()) prepared.wait();
}

void build_peer_connection(const RtcHostContext& ctx, SignalOutboxHandle outbox,
                           std::shared_ptr<TurnCredSlot> turn_cred_slot,
                           std::function<void(Result<PeerConnectionPtr>)> done) {
  std::optional<PeerDeps> deps;
  {
    std::lock_guard lock(hooks_mutex());
    deps = installed_deps();
  }
  if (!deps) return done(fail("the viewer connection hooks are not installed"));
  const std::optional<TurnCredential> turn =
      turn_cred_slot ? turn_cred_slot->copy() : std::optional<TurnCredential>{};
  std::vector<IceServer> servers = build_ice_servers(stun_server_url(), turn);
  // A copy: the handler below takes the dependencies by move.
  boost::asio::any_io_executor executor = deps->executor;
  boost::asio::post(executor, [ctx, outbox = std::move(outbox), servers = std::move(servers),
                                     deps = std::move(*deps), done = std::move(done)]() mutable {
    auto peer = create_webrtc_peer(ctx, std::move(outbox), servers, deps);
    if (!peer) return done(std::unexpected(peer.error()));
    done(PeerConnectionPtr(std::move(*peer)));
  });
}

}  // namespace corvel

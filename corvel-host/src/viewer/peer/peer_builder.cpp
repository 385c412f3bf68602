#include "viewer/peer/peer_builder.h"

#include <optional>
#include <vector>

#include "core/settings.h"

namespace corvel {

void build_peer_connection(const PeerDeps& deps, const RtcHostContext& ctx, SignalOutboxHandle outbox,
                           std::shared_ptr<TurnCredSlot> turn_cred_slot,
                           std::function<void(Result<PeerConnectionPtr>)> done) {
  const std::optional<TurnCredential> turn =
      turn_cred_slot ? turn_cred_slot->copy() : std::optional<TurnCredential>{};
  std::vector<IceServer> servers = build_ice_servers(stun_server_url(), turn);
  asio::post(deps.executor, [ctx, outbox = std::move(outbox), servers = std::move(servers), deps,
                             done = std::move(done)]() mutable {
    auto peer = create_webrtc_peer(ctx, std::move(outbox), servers, deps);
    if (!peer) return done(std::unexpected(peer.error()));
    done(PeerConnectionPtr(std::move(*peer)));
  });
}

PeerBuilder peer_builder(PeerDeps deps) {
  return [deps = std::move(deps)](const RtcHostContext& ctx, SignalOutboxHandle outbox,
                                  std::shared_ptr<TurnCredSlot> turn_cred_slot,
                                  std::function<void(Result<PeerConnectionPtr>)> done) {
    build_peer_connection(deps, ctx, std::move(outbox), std::move(turn_cred_slot), std::move(done));
  };
}

std::shared_future<void> prepare_webrtc_stack_on(asio::any_io_executor executor) {
  auto prepared = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = prepared->get_future().share();
  asio::post(executor, [prepared] {
    prepare_webrtc_stack();
    prepared->set_value();
  });
  return done;
}

}  // namespace corvel

// Building the peer connection for one viewer.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "async/asio.h"
#include "core/shared_state.h"
#include "viewer/peer/peer_connection.h"
#include "viewer/peer/webrtc_peer.h"
#include "handover/signal_outbox.h"
#include "viewer/signaling/turn_credential.h"

namespace corvel {

// One peer connection with its four data channels and handlers, for one
// "viewer-joined", run on `deps`' executor. `done` gets the connection or
// the stack's first error.
void build_peer_connection(const PeerDeps& deps, const RtcHostContext& ctx, SignalOutboxHandle outbox,
                           std::shared_ptr<TurnCredSlot> turn_cred_slot,
                           std::function<void(Result<PeerConnectionPtr>)> done);

// The signaling side receives the builder as a value, so its tests can fake it.
using PeerBuilder =
    std::function<void(const RtcHostContext&, SignalOutboxHandle, std::shared_ptr<TurnCredSlot>,
                       std::function<void(Result<PeerConnectionPtr>)>)>;

// build_peer_connection over `deps`.
PeerBuilder peer_builder(PeerDeps deps);

// Prepares the WebRTC stack (its logger) on `executor`, off the start-up
// path; the future is ready once that has finished.
std::shared_future<void> prepare_webrtc_stack_on(asio::any_io_executor executor);

}  // namespace corvel

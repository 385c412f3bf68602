// Building the peer connection for one viewer.
#pragma once

#include <functional>
#include <memory>

#include "core/shared_state.h"
#include "viewer/peer/peer_connection.h"
#include "viewer/signaling/signal_outbox.h"
#include "viewer/signaling/turn_credential.h"

namespace corvel {

// One peer connection with its four data channels and handlers, for one
// "viewer-joined". `done` gets the connection or the stack's first error.
void build_peer_connection(const RtcHostContext& ctx, SignalOutboxHandle outbox,
                           std::shared_ptr<TurnCredSlot> turn_cred_slot,
                           std::function<void(Result<PeerConnectionPtr>)> done);

// The signaling side receives the builder as a value, so its tests can fake it.
using PeerBuilder = std::function<void(const RtcHostContext&, SignalOutboxHandle,
                                       std::shared_ptr<TurnCredSlot>,
                                       std::function<void(Result<PeerConnectionPtr>)>)>;

}  // namespace corvel

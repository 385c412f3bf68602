// One signaling session and the loop that runs them one after another.
#pragma once

#include <string>

#include "async/asio.h"
#include "core/shared_state.h"
#include "platform/error.h"
#include "viewer/peer/peer_builder.h"
#include "viewer/signaling/signaling_connection.h"
#include "viewer/signaling/signaling_dispatch.h"
#include "viewer/signaling/signaling_timing.h"

namespace corvel {

// What a session needs besides the host context; production takes it from
// the settings of the build.
struct SignalingSetup {
  std::string url;
  TlsTrust trust;
  PeerBuilder build_peer;
  SignalingTiming timing;
  SignalingLines lines;
};

// Connects, registers and handles the service's frames until the
// connection ends (no value) or fails (the error). Runs on a strand.
asio::awaitable<Result<void>> signaling_session(const RtcHostContext& ctx, const SignalingSetup& setup);

// Runs sessions for ever, pausing `reconnect_delay` after each one.
asio::awaitable<void> signaling_reconnect_loop(RtcHostContext ctx, SignalingSetup setup);

}  // namespace corvel

// One signaling session and the loop that runs them one after another.
#pragma once

#include <string>

#include "core/shared_state.h"
#include "platform/error.h"
#include "viewer/asio.h"
#include "viewer/signaling_connection.h"
#include "viewer/signaling_dispatch.h"
#include "viewer/signaling_timing.h"
#include "viewer/webrtc_host.h"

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

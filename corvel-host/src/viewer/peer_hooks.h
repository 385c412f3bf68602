// What build_peer_connection takes from the rest of the engine, installed
// once at start by the main routine.
#pragma once

#include <optional>

#include "viewer/webrtc_peer.h"

namespace corvel {

struct PeerHooks {
  AuthGateOps auth_gate;
  InputLineParser parse_input_line;
  CandidateTrickler trickle_local_candidate;
  // Runs the connections' handlers and timers; none: a pool of the viewer code's own.
  std::optional<boost::asio::any_io_executor> executor;
};

void install_peer_hooks(PeerHooks hooks);

}  // namespace corvel

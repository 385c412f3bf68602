// What build_peer_connection takes from the rest of the engine, installed
// once at start by the main routine.
#pragma once

#include <optional>

#include "viewer/peer/webrtc_peer.h"

namespace corvel {

struct PeerHooks {
  AuthGateOps auth_gate;
  InputLineParser parse_input_line;
  CandidateTrickler trickle_local_candidate;
  // Runs the connections' handlers and timers; none: a pool of the viewer code's own.
  std::optional<boost::asio::any_io_executor> executor;
};

// Also starts preparing the WebRTC stack (its library, plug-ins and key) on
// the executor, off the start-up path.
void install_peer_hooks(PeerHooks hooks);

// Returns once that preparation has finished. The stack's start-up registers
// GObject value conversions, a table that is not safe to change from two
// threads at once: GTK's start-up on another thread waits for it.
void wait_until_webrtc_stack_prepared();

}  // namespace corvel

// The states one connection goes through, as the stack reports them: every
// change of the ICE state and of the peer-connection state is a line, until
// the first Failed or Closed ends the connection; the close reports Closed
// unless an end was reported before it. The stack reports both states again
// while it tears a connection down; those come after the end and are dropped.
#pragma once

#include <optional>

#include "viewer/peer/viewer_state.h"

namespace corvel {

struct PeerStates {
  IceState ice = IceState::New;
  PeerState peer = PeerState::New;
  bool ended = false;  // Failed or Closed reported
  bool operator==(const PeerStates&) const = default;
};

// What the connection does after one event: the ICE state line, the end of
// the channels' sends, the peer state change, then the close. A finished
// close drains the channels before the stack stops, then prints its lines.
struct PeerActions {
  std::optional<IceState> ice_line{};  // print the ICE state line
  std::optional<PeerState> peer_change{};  // on_peer_state_change
  bool end_life = false;  // the channels refuse further sends
  bool close = false;  // close the connection
  bool flush = false;  // drain the channels first
  bool operator==(const PeerActions&) const = default;
};

class PeerStateMachine {
 public:
  PeerStateMachine() = default;
  explicit PeerStateMachine(const PeerStates& states) : states_(states) {}

  const PeerStates& states() const { return states_; }
  bool ended() const { return states_.ended; }

  PeerActions on_ice_state(IceState ice);
  PeerActions on_peer_state(PeerState peer);
  // The close's teardown: Closed lines, unless an end was reported already.
  PeerActions on_close_finished();

 private:
  PeerStates states_;
};

}  // namespace corvel

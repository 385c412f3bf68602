#include "viewer/peer/peer_state_machine.h"

namespace corvel {

PeerActions PeerStateMachine::on_ice_state(IceState ice) {
  if (states_.ended || ice == states_.ice) return {};
  states_.ice = ice;
  return {.ice_line = ice};
}

PeerActions PeerStateMachine::on_peer_state(PeerState peer) {
  if (states_.ended || peer == states_.peer) return {};
  states_.peer = peer;
  PeerActions actions{.peer_change = peer};
  if (peer == PeerState::Failed || peer == PeerState::Closed) {
    states_.ended = true;
    actions.end_life = true;
    actions.close = true;
  }
  return actions;
}

PeerActions PeerStateMachine::on_close_finished() {
  const bool report = !states_.ended;
  states_.ended = true;
  if (!report) return {};
  return {.ice_line = IceState::Closed, .peer_change = PeerState::Closed, .flush = true};
}

}  // namespace corvel

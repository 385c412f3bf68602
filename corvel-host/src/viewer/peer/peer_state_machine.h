// The states one connection goes through, without the stack: the ICE state
// comes from the ICE agent's component, the DTLS state from the DTLS
// transport, a bus error stands for a vanished viewer (the SCTP association
// failed), and the close reports Closed unless an end was reported before.
// The peer-connection state is derived from the ICE and DTLS states.
#pragma once

#include <optional>

#include "viewer/peer/viewer_state.h"

namespace corvel {

// The DTLS transport's states, in the stack's order.
enum class DtlsState { New, Closed, Failed, Connecting, Connected };

// The peer-connection state from the ICE state and the DTLS state.
PeerState derive_peer_state(IceState ice, DtlsState dtls);

// The ICE agent's component states that matter here.
enum class IceComponent { Other, Connecting, Connected, Ready, Failed, Disconnected };

struct PeerStates {
  IceState ice = IceState::New;
  DtlsState dtls = DtlsState::New;
  PeerState peer = PeerState::New;
  bool ice_started = false;  // ICE has been checking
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

  PeerActions on_ice_component(IceComponent component);
  PeerActions on_dtls_state(DtlsState dtls);
  PeerActions on_bus_error();
  // The close's teardown: Closed lines, unless an end was reported already.
  PeerActions on_close_finished();

 private:
  PeerActions update(std::optional<IceState> ice, std::optional<DtlsState> dtls);

  PeerStates states_;
};

}  // namespace corvel

#include "viewer/peer/peer_state_machine.h"

namespace corvel {

PeerState derive_peer_state(IceState ice, DtlsState dtls) {
  if (ice == IceState::Closed) return PeerState::Closed;
  if (ice == IceState::Failed || dtls == DtlsState::Failed) return PeerState::Failed;
  if (ice == IceState::Disconnected) return PeerState::Disconnected;
  const bool ice_up = ice == IceState::Connected || ice == IceState::Completed;
  if (ice_up && dtls == DtlsState::Connected) return PeerState::Connected;
  if (dtls == DtlsState::Closed) return PeerState::Closed;
  if (ice == IceState::New || ice == IceState::Unspecified) {
    return dtls == DtlsState::New ? PeerState::New : PeerState::Connecting;
  }
  return PeerState::Connecting;
}

namespace {

IceState ice_state_of(IceComponent component, bool was_connecting) {
  switch (component) {
    case IceComponent::Connecting: return IceState::Checking;
    case IceComponent::Connected: return IceState::Connected;
    case IceComponent::Ready: return IceState::Completed;
    case IceComponent::Failed: return IceState::Failed;
    case IceComponent::Disconnected: return was_connecting ? IceState::Disconnected : IceState::New;
    case IceComponent::Other: break;
  }
  return IceState::New;
}

}  // namespace

PeerActions PeerStateMachine::on_ice_component(IceComponent component) {
  return update(ice_state_of(component, states_.ice_started), std::nullopt);
}

PeerActions PeerStateMachine::on_dtls_state(DtlsState dtls) { return update(std::nullopt, dtls); }

PeerActions PeerStateMachine::on_bus_error() {
  if (states_.ended) return {};
  return update(std::nullopt, DtlsState::Failed);
}

PeerActions PeerStateMachine::on_close_finished() {
  const bool report = !states_.ended;
  states_.ended = true;
  if (!report) return {};
  return {.ice_line = IceState::Closed, .peer_change = PeerState::Closed, .flush = true};
}

// A new state pair; the first Failed or Closed ends the connection.
PeerActions PeerStateMachine::update(std::optional<IceState> ice, std::optional<DtlsState> dtls) {
  PeerActions actions;
  if (states_.ended) return actions;
  if (ice && *ice != states_.ice) {
    states_.ice = *ice;
    if (*ice == IceState::Checking) states_.ice_started = true;
    actions.ice_line = *ice;
  }
  if (dtls) states_.dtls = *dtls;
  const PeerState next = derive_peer_state(states_.ice, states_.dtls);
  if (next == states_.peer) return actions;
  states_.peer = next;
  actions.peer_change = next;
  if (next == PeerState::Failed || next == PeerState::Closed) {
    states_.ended = true;
    actions.end_life = true;
    actions.close = true;
  }
  return actions;
}

}  // namespace corvel

#include "viewer/peer/peer_state_machine.h"

#include <gtest/gtest.h>

#include <variant>

namespace corvel {
namespace {

struct BusError {};
struct CloseFinished {};
using Event = std::variant<IceComponent, DtlsState, BusError, CloseFinished>;

PeerActions apply(PeerStateMachine& machine, const Event& event) {
  if (const auto* c = std::get_if<IceComponent>(&event)) return machine.on_ice_component(*c);
  if (const auto* d = std::get_if<DtlsState>(&event)) return machine.on_dtls_state(*d);
  if (std::holds_alternative<BusError>(event)) return machine.on_bus_error();
  return machine.on_close_finished();
}

using I = IceState;
using D = DtlsState;
using P = PeerState;

constexpr PeerStates FRESH{};
constexpr PeerStates CHECKING{.ice = I::Checking, .peer = P::Connecting, .ice_started = true};
constexpr PeerStates HANDSHAKING{
    .ice = I::Connected, .dtls = D::Connecting, .peer = P::Connecting, .ice_started = true};
constexpr PeerStates CONNECTED{
    .ice = I::Connected, .dtls = D::Connected, .peer = P::Connected, .ice_started = true};
constexpr PeerStates DROPPED{
    .ice = I::Disconnected, .dtls = D::Connected, .peer = P::Disconnected, .ice_started = true};

PeerStates ended(PeerStates s) {
  s.ended = true;
  return s;
}
PeerStates with(PeerStates s, I ice, D dtls, P peer) {
  s.ice = ice;
  s.dtls = dtls;
  s.peer = peer;
  return s;
}

struct Row {
  const char* what;
  PeerStates start;
  Event event;
  PeerStates end;
  PeerActions actions;
};

const Row ROWS[] = {
    {"checking starts the connection",
     FRESH,
     IceComponent::Connecting,
     CHECKING,
     {.ice_line = I::Checking, .peer_change = P::Connecting}},
    {"a DTLS handshake before ICE is up is still connecting",
     FRESH,
     D::Connecting,
     with(FRESH, I::New, D::Connecting, P::Connecting),
     {.peer_change = P::Connecting}},
    {"ICE up without DTLS stays connecting",
     CHECKING,
     IceComponent::Connected,
     with(CHECKING, I::Connected, D::New, P::Connecting),
     {.ice_line = I::Connected}},
    {"DTLS up over ICE up connects", HANDSHAKING, D::Connected, CONNECTED, {.peer_change = P::Connected}},
    {"ready is completed, still connected",
     CONNECTED,
     IceComponent::Ready,
     with(CONNECTED, I::Completed, D::Connected, P::Connected),
     {.ice_line = I::Completed}},
    {"the same ICE state again prints nothing", CONNECTED, IceComponent::Connected, CONNECTED, {}},
    {"a lost component after checking disconnects",
     CONNECTED,
     IceComponent::Disconnected,
     DROPPED,
     {.ice_line = I::Disconnected, .peer_change = P::Disconnected}},
    {"a lost component before checking is new", FRESH, IceComponent::Disconnected, FRESH, {}},
    {"a disconnected viewer can come back",
     DROPPED,
     IceComponent::Connected,
     CONNECTED,
     {.ice_line = I::Connected, .peer_change = P::Connected}},
    {"failed ICE ends and closes",
     CONNECTED,
     IceComponent::Failed,
     ended(with(CONNECTED, I::Failed, D::Connected, P::Failed)),
     {.ice_line = I::Failed, .peer_change = P::Failed, .end_life = true, .close = true}},
    {"failed DTLS ends and closes",
     HANDSHAKING,
     D::Failed,
     ended(with(HANDSHAKING, I::Connected, D::Failed, P::Failed)),
     {.peer_change = P::Failed, .end_life = true, .close = true}},
    {"closed DTLS ends and closes",
     CONNECTED,
     D::Closed,
     ended(with(CONNECTED, I::Connected, D::Closed, P::Closed)),
     {.peer_change = P::Closed, .end_life = true, .close = true}},
    {"a bus error is a failed association",
     CONNECTED,
     BusError{},
     ended(with(CONNECTED, I::Connected, D::Failed, P::Failed)),
     {.peer_change = P::Failed, .end_life = true, .close = true}},
    {"a bus error after the end changes nothing", ended(CONNECTED), BusError{}, ended(CONNECTED), {}},
    {"ICE after the end changes nothing", ended(DROPPED), IceComponent::Connected, ended(DROPPED), {}},
    {"DTLS after the end changes nothing", ended(CONNECTED), D::Failed, ended(CONNECTED), {}},
    {"a close reports Closed once",
     CONNECTED,
     CloseFinished{},
     ended(CONNECTED),
     {.ice_line = I::Closed, .peer_change = P::Closed, .flush = true}},
    {"a close after a reported end reports nothing", ended(DROPPED), CloseFinished{}, ended(DROPPED), {}},
};

TEST(PeerStateMachine, EachEventGivesItsStatesAndActions) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.what);
    PeerStateMachine machine(row.start);
    EXPECT_EQ(apply(machine, row.event), row.actions);
    EXPECT_EQ(machine.states(), row.end);
  }
}

TEST(PeerStateMachine, AConnectionThatFailsAfterADropReleasesOnce) {
  // Disconnected, then Failed: one peer change each, and only the second ends it.
  PeerStateMachine machine(CONNECTED);
  EXPECT_EQ(machine.on_ice_component(IceComponent::Disconnected).peer_change, P::Disconnected);
  const PeerActions failed = machine.on_ice_component(IceComponent::Failed);
  EXPECT_EQ(failed.peer_change, P::Failed);
  EXPECT_TRUE(failed.close);
  EXPECT_EQ(machine.on_close_finished(), PeerActions{});
  EXPECT_EQ(machine.on_bus_error(), PeerActions{});
}

}  // namespace
}  // namespace corvel

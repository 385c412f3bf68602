#include "viewer/peer/peer_state_machine.h"

#include <gtest/gtest.h>

#include <variant>

namespace corvel {
namespace {

struct CloseFinished {};
using Event = std::variant<IceState, PeerState, CloseFinished>;

PeerActions apply(PeerStateMachine& machine, const Event& event) {
  if (const auto* i = std::get_if<IceState>(&event)) return machine.on_ice_state(*i);
  if (const auto* p = std::get_if<PeerState>(&event)) return machine.on_peer_state(*p);
  return machine.on_close_finished();
}

using I = IceState;
using P = PeerState;

constexpr PeerStates FRESH{};
constexpr PeerStates CHECKING{.ice = I::Checking, .peer = P::Connecting};
constexpr PeerStates CONNECTED{.ice = I::Connected, .peer = P::Connected};
constexpr PeerStates DROPPED{.ice = I::Disconnected, .peer = P::Disconnected};

PeerStates ended(PeerStates s) {
  s.ended = true;
  return s;
}
PeerStates with(PeerStates s, I ice, P peer) {
  s.ice = ice;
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
    {"checking is an ICE line",
     FRESH,
     I::Checking,
     with(FRESH, I::Checking, P::New),
     {.ice_line = I::Checking}},
    {"connecting is a peer change",
     with(CHECKING, I::Checking, P::New),
     P::Connecting,
     CHECKING,
     {.peer_change = P::Connecting}},
    {"connected is a peer change",
     CHECKING,
     P::Connected,
     with(CHECKING, I::Checking, P::Connected),
     {.peer_change = P::Connected}},
    {"the same ICE state again prints nothing", CONNECTED, I::Connected, CONNECTED, {}},
    {"completed is an ICE line",
     CONNECTED,
     I::Completed,
     with(CONNECTED, I::Completed, P::Connected),
     {.ice_line = I::Completed}},
    {"a drop is a peer change that ends nothing",
     with(CONNECTED, I::Disconnected, P::Connected),
     P::Disconnected,
     DROPPED,
     {.peer_change = P::Disconnected}},
    {"a disconnected viewer can come back",
     DROPPED,
     P::Connected,
     with(DROPPED, I::Disconnected, P::Connected),
     {.peer_change = P::Connected}},
    {"failed ends and closes",
     CONNECTED,
     P::Failed,
     ended(with(CONNECTED, I::Connected, P::Failed)),
     {.peer_change = P::Failed, .end_life = true, .close = true}},
    {"closed by the viewer ends and closes",
     CONNECTED,
     P::Closed,
     ended(with(CONNECTED, I::Connected, P::Closed)),
     {.peer_change = P::Closed, .end_life = true, .close = true}},
    {"ICE after the end changes nothing", ended(DROPPED), I::Closed, ended(DROPPED), {}},
    {"a peer state after the end changes nothing", ended(CONNECTED), P::Closed, ended(CONNECTED), {}},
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
  // Disconnected, then Failed: one peer change each, and only the second ends it;
  // the stack's own Closed states while it tears down add nothing.
  PeerStateMachine machine(CONNECTED);
  EXPECT_EQ(machine.on_peer_state(P::Disconnected).peer_change, P::Disconnected);
  const PeerActions failed = machine.on_peer_state(P::Failed);
  EXPECT_EQ(failed.peer_change, P::Failed);
  EXPECT_TRUE(failed.close);
  EXPECT_EQ(machine.on_ice_state(I::Closed), PeerActions{});
  EXPECT_EQ(machine.on_peer_state(P::Closed), PeerActions{});
  EXPECT_EQ(machine.on_close_finished(), PeerActions{});
}

}  // namespace
}  // namespace corvel

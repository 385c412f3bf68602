// What the host does with each text frame from the signaling service.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "async/asio.h"
#include "core/shared_state.h"
#include "platform/error.h"
#include "viewer/peer/peer_builder.h"
#include "viewer/peer/peer_connection.h"
#include "handover/signal_outbox.h"
#include "viewer/signaling/turn_credential.h"

namespace corvel {

// Where the signaling side's lines go (tests collect them).
struct SignalingLines {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};
SignalingLines printed_lines();  // print_line / print_error_line

// The state of one signaling session that message handling reads and changes.
struct SignalingSessionState {
  const RtcHostContext* ctx = nullptr;
  PeerBuilder build_peer;
  SignalingLines lines;
  SignalOutboxHandle outbox;
  std::shared_ptr<TurnCredSlot> turn_cred_slot;
  PeerConnectionPtr current_peer;
};

// Handles one text frame; an error ends the session. Runs on the session's
// executor, one frame at a time.
asio::awaitable<Result<void>> handle_signaling_text(std::string_view text, SignalingSessionState& state);

}  // namespace corvel

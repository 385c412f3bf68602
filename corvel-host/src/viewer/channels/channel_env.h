// What a data channel's logic gets from its connection, and the handlers it
// gives back. The peer-connection file creates the channels and turns the
// stack's open and message signals into calls of these handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "async/asio.h"
#include "core/shared_state.h"
#include "viewer/channels/ctrl_session.h"
#include "viewer/channels/data_channel.h"
#include "viewer/peer/connection_end.h"
#include "viewer/peer/peer_timing.h"
#include "viewer/peer/viewer_auth.h"
#include "viewer/peer/viewer_state.h"

namespace corvel {

struct ChannelEnv {
  // The runtime's pool: each channel's own long-running tasks.
  boost::asio::any_io_executor executor;
  // The connection's strand: every handler below runs on it, in arrival order.
  boost::asio::any_io_executor strand;
  // For calls that block (the clipboard's), so the two above never wait.
  boost::asio::any_io_executor blocking;
  std::shared_ptr<ViewerState> viewer;
  RtcHostContext host;
  PeerTiming timing;
  std::weak_ptr<CtrlPort> connection;
  AuthGateOps auth_gate;
  InputLineParser parse_input_line;
  // Where an exception that leaves a handler or task of this connection goes.
  ConnectionEnd end;
};

struct ChannelHandlers {
  // The channel opened (reported once by the stack).
  std::function<void(DataChannelPtr channel)> open;
  // One message, text or binary alike: only its bytes.
  std::function<void(DataChannelPtr channel, std::string bytes)> message;
};

// Makes one channel's handlers for a new connection.
using ChannelHandlerFactory = ChannelHandlers (*)(const ChannelEnv& env);

}  // namespace corvel

// The inside of a WebrtcPeer, shared by the connection's build and the file
// that turns the stack's signals into calls. The mutex guards the members
// below it; it is never held across a call into the stack or a handler.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "viewer/channels/channel_env.h"
#include "viewer/peer/peer_state_machine.h"
#include "viewer/peer/webrtc_data_channel.h"
#include "viewer/peer/webrtc_peer.h"

namespace rtc {
class PeerConnection;
}

namespace corvel {

struct WebrtcPeer::Private {
  RtcHostContext host;
  PeerDeps deps;
  SignalOutboxHandle outbox;
  boost::asio::strand<boost::asio::any_io_executor> strand;
  ConnectionEnd end;  // set once the connection exists
  std::shared_ptr<rtc::PeerConnection> stack;  // released on a close thread
  std::shared_ptr<ViewerState> viewer;
  std::shared_ptr<ConnectionLife> life = std::make_shared<ConnectionLife>();
  struct Channel {
    std::shared_ptr<WebrtcDataChannel> channel;
    ChannelHandlers handlers;
  };
  std::vector<Channel> channels;

  std::mutex mutex;  // everything below
  std::shared_ptr<WebrtcPeer> self;  // keeps the connection until it ends
  bool closed = false;
  bool stopped = false;  // closed, and its state lines printed
  PeerStateMachine states;
  bool gathered = false;
  std::vector<std::function<void(bool)>> gathering_waiters;
  std::size_t remote_candidates = 0;  // the viewer's, taken so far
  bool answered = false;  // the remote description is set
  // The viewer's candidates that came before its answer, as (candidate, mid).
  std::vector<std::pair<std::string, std::string>> early_candidates;

  Private(const RtcHostContext& h, PeerDeps d, SignalOutboxHandle o)
      : host(h), deps(std::move(d)), outbox(std::move(o)), strand(deps.executor) {}

  std::shared_ptr<WebrtcDataChannel> find(std::string_view label) const {
    for (const auto& c : channels)
      if (c.channel->label() == label) return c.channel;
    return nullptr;
  }
};

// The state changes, local candidates, the end of gathering, and channels
// the viewer opens.
void connect_peer_handlers(WebrtcPeer& peer);

// "video", "ctrl", "clip" and "audio" in this order, each with the handlers
// of its own logic; the first that cannot be created ends the build.
Result<void> create_channels(WebrtcPeer& peer, const ChannelEnv& env);

}  // namespace corvel

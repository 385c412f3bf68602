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
#include "viewer/peer/dtls_certificate.h"
#include "viewer/peer/peer_state_machine.h"
#include "viewer/peer/webrtc_data_channel.h"
#include "viewer/peer/webrtc_glue.h"
#include "viewer/peer/webrtc_peer.h"

namespace corvel {

struct WebrtcPeer::Private {
  RtcHostContext host;
  PeerDeps deps;
  SignalOutboxHandle outbox;
  boost::asio::strand<boost::asio::any_io_executor> strand;
  ConnectionEnd end;  // set once the connection exists
  GstElement* pipeline = nullptr;  // owned; released on a close thread
  GstElement* webrtc = nullptr;  // inside the pipeline
  DtlsCertificate certificate;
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
  bool dtls_hooked = false;
  bool gathered = false;
  std::vector<std::function<void(bool)>> gathering_waiters;

  Private(const RtcHostContext& h, PeerDeps d, SignalOutboxHandle o)
      : host(h), deps(std::move(d)), outbox(std::move(o)), strand(deps.executor) {}

  std::shared_ptr<WebrtcDataChannel> find(std::string_view label) const {
    for (const auto& c : channels)
      if (c.channel->label() == label) return c.channel;
    return nullptr;
  }
};

// Watches the pipeline's bus (a vanished viewer) and the ICE agent's component.
void watch_transport(WebrtcPeer& peer, GObject* agent);

// Local candidates, the end of gathering, and channels the viewer opens.
void connect_peer_handlers(WebrtcPeer& peer);

// "video", "ctrl", "clip" and "audio" in this order, each with the handlers
// of its own logic; the first that cannot be created ends the build.
Result<void> create_channels(WebrtcPeer& peer, const ChannelEnv& env);

}  // namespace corvel

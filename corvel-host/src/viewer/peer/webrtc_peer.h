// One peer connection of the WebRTC stack (libdatachannel), with the four
// data channels. Every event of the stack is handed to the connection's
// strand, so nothing of ours runs (or closes the connection) inside a
// callback of the stack's own threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/asio.h"
#include "core/shared_state.h"
#include "viewer/channels/ctrl_session.h"
#include "viewer/channels/data_channel.h"
#include "viewer/peer/ice_servers.h"
#include "viewer/peer/peer_connection.h"
#include "viewer/peer/peer_timing.h"
#include "viewer/peer/viewer_state.h"
#include "handover/signal_outbox.h"

namespace corvel {

// Hands one gathered local candidate ("candidate:..."), or none at the end
// of gathering, to the signaling session's outbox.
using CandidateTrickler = std::function<void(std::optional<std::string>, SignalOutboxHandle)>;

struct PeerDeps {
  // The connections' handlers and timers.
  boost::asio::any_io_executor executor;
  // Blocking calls (the clipboard's).
  boost::asio::any_io_executor blocking;
  // Closing the connection: its drain and the stack's teardown.
  boost::asio::any_io_executor closing;
  AuthGateOps auth_gate;
  InputLineParser parse_input_line;
  CandidateTrickler trickle_local_candidate;
  PeerTiming timing;
};

class WebrtcPeer;

// Sends the stack's diagnostics to the engine's logger, at the logger's
// level, before any connection exists. The stack's threads start with the
// first connection and end after the last.
void prepare_webrtc_stack();

// Builds the connection for one viewer: ICE servers, ViewerState, watchdog,
// handlers, then "video", "ctrl", "clip" and "audio", each with the handlers
// of its own logic.
Result<std::shared_ptr<WebrtcPeer>> create_webrtc_peer(const RtcHostContext& host, SignalOutboxHandle outbox,
                                                       const std::vector<AgentIceServer>& ice_servers,
                                                       const PeerDeps& deps);

class WebrtcPeer final : public PeerConnection,
                         public CtrlPort,
                         public std::enable_shared_from_this<WebrtcPeer> {
 public:
  struct Private;
  explicit WebrtcPeer(std::unique_ptr<Private> p);
  ~WebrtcPeer() override;
  WebrtcPeer(const WebrtcPeer&) = delete;
  WebrtcPeer& operator=(const WebrtcPeer&) = delete;

  void create_offer(std::function<void(Result<std::string>)> done) override;
  void set_local_offer(const std::string& sdp, std::function<void(Result<void>)> done) override;
  void on_gathering_complete(std::function<void(bool completed)> fired) override;
  std::optional<std::string> local_description_sdp() override;
  void set_remote_answer(const std::string& sdp, std::function<void(Result<void>)> done) override;
  void add_ice_candidate(const std::string& candidate, std::optional<std::string> sdp_mid,
                         std::optional<std::uint16_t> sdp_mline_index,
                         std::function<void(Result<void>)> done) override;
  // Returns at once: the close runs on the close threads.
  void close_later() override;

  // CtrlPort: "ctrl" sends, and a close whose drain and teardown run on
  // the close threads; closed() tells when they are done.
  bool send_text(std::string_view text) override;
  void close() override;

  std::shared_ptr<ViewerState> viewer() const;
  // The channel by label ("video", "ctrl", "clip", "audio"); none for another.
  DataChannelPtr channel(std::string_view label) const;
  bool closed() const;

  Private& internals() { return *p_; }

 private:
  Result<void> add_remote_candidate(const std::string& candidate, const std::string& mid);
  // The drain and teardown of close(), on a close thread.
  void finish_close();
  bool closing() const;  // close() has begun

  std::unique_ptr<Private> p_;
};

}  // namespace corvel

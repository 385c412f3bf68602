#include "viewer/peer/webrtc_peer.h"

#include <nice/agent.h>

#include <chrono>
#include <thread>

#include "core/output.h"
#include "core/thread_body.h"
#include "viewer/channels/audio_sender.h"
#include "viewer/channels/clip_channel.h"
#include "viewer/channels/ctrl_channel.h"
#include "viewer/channels/video_sender.h"
#include "viewer/peer/connection_end.h"
#include "viewer/peer/webrtc_peer_private.h"

namespace corvel {
namespace {

using Peer = std::shared_ptr<WebrtcPeer>;

// Signal user data: the connection may be gone when the stack calls.
struct PeerRef {
  std::weak_ptr<WebrtcPeer> peer;
};

// Signal user data of a channel: its connection and its place in the table.
struct ChannelRef {
  std::weak_ptr<WebrtcPeer> peer;
  std::size_t index;
};

IceComponent ice_component_of(guint nice_state) {
  switch (nice_state) {
    case NICE_COMPONENT_STATE_CONNECTING: return IceComponent::Connecting;
    case NICE_COMPONENT_STATE_CONNECTED: return IceComponent::Connected;
    case NICE_COMPONENT_STATE_READY: return IceComponent::Ready;
    case NICE_COMPONENT_STATE_FAILED: return IceComponent::Failed;
    case NICE_COMPONENT_STATE_DISCONNECTED: return IceComponent::Disconnected;
    default: return IceComponent::Other;
  }
}

// The channels in creation order, each with the logic that handles it.
struct ChannelOptions {
  const char* label;
  bool ordered;
  int max_retransmits;  // -1: reliable
  ChannelHandlerFactory handlers;  // none: the channel is created but not handled
};
constexpr ChannelOptions CHANNELS[] = {
    {"video", false, -1, video_channel_handlers},
    {"ctrl", true, -1, ctrl_channel_handlers},
    {"clip", true, -1, clip_channel_handlers},
    {"audio", false, 0, audio_channel_handlers},
};

void end_after_exception(const std::weak_ptr<WebrtcPeer>& weak) noexcept {
  const Peer peer = weak.lock();
  const ConnectionEnd end = peer ? peer->internals().end : ConnectionEnd{};
  end(std::current_exception());
}

// The body of a callback of the stack: no exception may cross its C frames;
// one that leaves `body` ends the connection instead.
template <class F>
void from_stack(const std::weak_ptr<WebrtcPeer>& weak, F body) noexcept {
  try {
    body();
  } catch (...) {
    end_after_exception(weak);
  }
}

// Every handler of the connection runs here: an exception that leaves one
// ends this connection only.
template <class F>
void on_strand(const std::weak_ptr<WebrtcPeer>& weak, F f) {
  from_stack(weak, [&] {
    Peer peer = weak.lock();
    if (!peer) return;
    auto& strand = peer->internals().strand;
    boost::asio::post(strand, [peer = std::move(peer), f = std::move(f)]() mutable {
      try {
        f(*peer);
      } catch (...) {
        peer->internals().end(std::current_exception());
      }
    });
  });
}
template <class F>
void on_strand(gpointer data, F f) {
  on_strand(static_cast<PeerRef*>(data)->peer, std::move(f));
}

// Carries out what one event of the state machine asks for.
template <class Event>
void step_states(WebrtcPeer& peer, Event event) {
  auto& p = peer.internals();
  std::unique_lock lock(p.mutex);
  const PeerActions actions = event(p.states);
  if (actions.ice_line) on_ice_state_change(*actions.ice_line);
  if (actions.end_life) p.life->end();
  if (actions.peer_change) on_peer_state_change(*actions.peer_change, *p.viewer, p.host);
  lock.unlock();
  // The stack is of no further use: stop it (we are on the strand, not in a callback).
  if (actions.close) peer.close();
}

void on_component_state(NiceAgent*, guint, guint component, guint state, gpointer data) {
  if (component != 1) return;
  on_strand(data, [state](WebrtcPeer& peer) {
    step_states(peer, [state](PeerStateMachine& m) { return m.on_ice_component(ice_component_of(state)); });
  });
}

void on_dtls_state(GObject* transport, GParamSpec*, gpointer data) {
  gint state = 0;
  g_object_get(transport, "state", &state, nullptr);
  on_strand(data, [state](WebrtcPeer& peer) {
    step_states(peer,
                [state](PeerStateMachine& m) { return m.on_dtls_state(static_cast<DtlsState>(state)); });
  });
}

void on_local_candidate(GstElement*, guint, gchar* candidate, gpointer data) {
  from_stack(static_cast<PeerRef*>(data)->peer, [&] {
    on_strand(data, [text = std::string(candidate)](WebrtcPeer& peer) {
      auto& p = peer.internals();
      if (p.deps.trickle_local_candidate) p.deps.trickle_local_candidate(text, p.outbox);
    });
  });
}

void on_gathering_state(GstElement* webrtc, GParamSpec*, gpointer data) {
  GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
  if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
  on_strand(data, [](WebrtcPeer& peer) {
    auto& p = peer.internals();
    std::vector<std::function<void(bool)>> waiters;
    {
      std::lock_guard lock(p.mutex);
      if (p.gathered) return;
      p.gathered = true;
      waiters.swap(p.gathering_waiters);
    }
    if (p.deps.trickle_local_candidate) p.deps.trickle_local_candidate(std::nullopt, p.outbox);
    for (auto& w : waiters) w(true);
  });
}

template <class F>
void on_channel_strand(gpointer data, F f) {
  const auto* ref = static_cast<ChannelRef*>(data);
  on_strand(ref->peer, [index = ref->index, f = std::move(f)](WebrtcPeer& peer) mutable {
    auto& slot = peer.internals().channels[index];
    f(slot.handlers, DataChannelPtr(slot.channel));
  });
}

void on_channel_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  from_stack(static_cast<ChannelRef*>(data)->peer, [&] {
    on_channel_strand(data, [bytes = std::string(text != nullptr ? text : "")](
                                ChannelHandlers& h, DataChannelPtr channel) mutable {
      h.message(std::move(channel), std::move(bytes));
    });
  });
}

void on_channel_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  from_stack(static_cast<ChannelRef*>(data)->peer, [&] {
    gsize size = 0;
    const auto* raw = static_cast<const char*>(bytes != nullptr ? g_bytes_get_data(bytes, &size) : nullptr);
    on_channel_strand(data, [copy = std::string(raw != nullptr ? raw : "", size)](
                                ChannelHandlers& h, DataChannelPtr channel) mutable {
      h.message(std::move(channel), std::move(copy));
    });
  });
}

// Only the host's own channels carry anything: one that the viewer opens is
// closed at once and never handled (closed on the strand, not in the callback).
void on_viewer_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  std::shared_ptr<GstWebRTCDataChannel> owned(g_object_owned_ref(channel).release(),
                                              [](GstWebRTCDataChannel* c) { g_object_unref(c); });
  on_strand(data, [owned = std::move(owned)](WebrtcPeer&) { gst_webrtc_data_channel_close(owned.get()); });
}

void on_channel_open(GstWebRTCDataChannel*, gpointer data) {
  on_channel_strand(data, [](ChannelHandlers& h, DataChannelPtr channel) { h.open(std::move(channel)); });
}

GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    // A vanished or closed viewer shows only as an error of the SCTP elements.
    on_strand(data, [](WebrtcPeer& peer) {
      step_states(peer, [](PeerStateMachine& m) { return m.on_bus_error(); });
    });
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

// Watches the DTLS transport once the local description made it exist.
void hook_dtls(WebrtcPeer& peer) {
  auto& p = peer.internals();
  {
    std::lock_guard lock(p.mutex);
    if (p.dtls_hooked || p.closed) return;
  }
  const GObjectOwned<GObject> dtls = dtls_transport(p.webrtc);
  if (!dtls) return;  // not yet: tried again after the answer
  {
    std::lock_guard lock(p.mutex);
    p.dtls_hooked = true;
  }
  connect_signal(dtls.get(), "notify::state", on_dtls_state, PeerRef{peer.weak_from_this()});
  gint state = 0;
  g_object_get(dtls.get(), "state", &state, nullptr);
  step_states(peer, [state](PeerStateMachine& m) { return m.on_dtls_state(static_cast<DtlsState>(state)); });
}

void hook_dtls_later(const std::weak_ptr<WebrtcPeer>& weak) {
  if (Peer peer = weak.lock()) {
    auto& strand = peer->internals().strand;
    boost::asio::post(strand, [peer] { hook_dtls(*peer); });
  }
}

constexpr const char* CLOSED_ERROR = "the peer connection is closed";
constexpr std::chrono::milliseconds FLUSH_LIMIT{1000};
constexpr std::chrono::milliseconds FLUSH_GRACE{20};

void flush_channels(const std::vector<WebrtcPeer::Private::Channel>& channels) {
  const auto end = std::chrono::steady_clock::now() + FLUSH_LIMIT;
  for (const auto& c : channels) {
    while (c.channel->buffered_amount() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(FLUSH_GRACE);
}

// A description to set, and a reply that watches the DTLS transport once it exists.
void set_description(WebrtcPeer& peer, const char* signal, GstWebRTCSDPType type, const std::string& sdp,
                     std::function<void(Result<void>)> done) {
  auto desc = parse_description(type, sdp);
  if (!desc) return done(std::unexpected(desc.error()));
  GstPromise* promise =
      make_promise([done = std::move(done), weak = peer.weak_from_this()](Result<const GstStructure*> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        hook_dtls_later(weak);
        done({});
      });
  g_signal_emit_by_name(peer.internals().webrtc, signal, desc->get(), promise);
}

}  // namespace

void watch_transport(WebrtcPeer& peer, GObject* agent) {
  auto& p = peer.internals();
  const Owned<GstBus, gst_object_unref> bus{gst_element_get_bus(p.pipeline)};
  gst_bus_set_sync_handler(bus.get(), on_bus_message, new PeerRef{peer.weak_from_this()},
                           [](gpointer d) { delete static_cast<PeerRef*>(d); });
  if (agent != nullptr)
    connect_signal(agent, "component-state-changed", on_component_state, PeerRef{peer.weak_from_this()});
}

void connect_peer_handlers(WebrtcPeer& peer) {
  GstElement* webrtc = peer.internals().webrtc;
  connect_signal(webrtc, "on-ice-candidate", on_local_candidate, PeerRef{peer.weak_from_this()});
  connect_signal(webrtc, "notify::ice-gathering-state", on_gathering_state, PeerRef{peer.weak_from_this()});
  connect_signal(webrtc, "on-data-channel", on_viewer_channel, PeerRef{peer.weak_from_this()});
}

Result<void> create_channels(WebrtcPeer& peer, const ChannelEnv& env) {
  auto& p = peer.internals();
  p.channels.reserve(std::size(CHANNELS));  // the signals index into it
  for (const ChannelOptions& spec : CHANNELS) {
    GstStructureOwned options;
    if (!spec.ordered) {
      options.reset(gst_structure_new_empty("options"));
      gst_structure_set(options.get(), "ordered", G_TYPE_BOOLEAN, FALSE, nullptr);
      if (spec.max_retransmits >= 0)
        gst_structure_set(options.get(), "max-retransmits", G_TYPE_INT, spec.max_retransmits, nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(p.webrtc, "create-data-channel", spec.label, options.get(), &channel);
    if (channel == nullptr)
      return fail(std::string("could not create the data channel \"") + spec.label + "\"");
    p.channels.push_back({std::make_shared<WebrtcDataChannel>(channel, spec.label, p.life),
                          spec.handlers != nullptr ? spec.handlers(env) : ChannelHandlers{}});
    const ChannelRef ref{peer.weak_from_this(), p.channels.size() - 1};
    const ChannelHandlers& handlers = p.channels.back().handlers;
    if (handlers.message) {
      connect_signal(channel, "on-message-string", on_channel_string, ref);
      connect_signal(channel, "on-message-data", on_channel_data, ref);
    }
    if (handlers.open) connect_signal(channel, "on-open", on_channel_open, ref);
  }
  return {};
}

WebrtcPeer::WebrtcPeer(std::unique_ptr<Private> p) : p_(std::move(p)) {}

WebrtcPeer::~WebrtcPeer() {
  // Never stop or free the stack on the caller's thread: it may be one of
  // its own, or one that serves the other connections.
  p_->life->end();
  GstElement* pipeline = p_->pipeline;
  if (pipeline == nullptr) return;
  const bool running = !p_->closed;
  auto channels = std::move(p_->channels);
  boost::asio::post(p_->deps.closing, [pipeline, running, channels = std::move(channels)]() mutable {
    if (running) stop_pipeline(pipeline);
    channels.clear();
    gst_object_unref(pipeline);
  });
}

std::shared_ptr<ViewerState> WebrtcPeer::viewer() const { return p_->viewer; }
DataChannelPtr WebrtcPeer::channel(std::string_view label) const { return p_->find(label); }
bool WebrtcPeer::closed() const {
  std::lock_guard lock(p_->mutex);
  return p_->stopped;
}

void WebrtcPeer::close() {
  const std::shared_ptr<WebrtcPeer> self = weak_from_this().lock();
  if (!self) return;  // its destructor stops the stack
  {
    std::lock_guard lock(p_->mutex);
    if (p_->closed) return;
    p_->closed = true;
  }
  // The channels' tasks stop sending; replies already queued still leave.
  p_->life->end();
  // Up to a second of drain and the stack's teardown: on the close threads,
  // never on those that serve the other connections.
  boost::asio::post(p_->deps.closing, [self] {
    try {
      self->finish_close();
    } catch (...) {
      print_error_line(connection_error_line(exception_text(std::current_exception())));
    }
  });
}

void WebrtcPeer::finish_close() {
  std::vector<std::function<void(bool)>> waiters;
  std::shared_ptr<WebrtcPeer> self;
  PeerActions actions;
  {
    std::lock_guard lock(p_->mutex);
    actions = p_->states.on_close_finished();
    waiters.swap(p_->gathering_waiters);
    self = std::move(p_->self);
  }
  if (actions.flush) flush_channels(p_->channels);
  stop_pipeline(p_->pipeline);
  if (actions.ice_line) on_ice_state_change(*actions.ice_line);
  if (actions.peer_change) on_peer_state_change(*actions.peer_change, *p_->viewer, p_->host);
  {
    std::lock_guard lock(p_->mutex);
    p_->stopped = true;
  }
  for (auto& w : waiters) w(false);
}

bool WebrtcPeer::send_text(std::string_view text) {
  const auto ctrl = p_->find("ctrl");
  return ctrl && ctrl->send_text(text);
}

void WebrtcPeer::create_offer(std::function<void(Result<std::string>)> done) {
  GstPromise* promise = make_promise(
      [done = std::move(done), fingerprint = p_->certificate.fingerprint](Result<const GstStructure*> reply) {
        if (!reply) return done(std::unexpected(reply.error()));
        GstWebRTCSessionDescription* raw = nullptr;
        if (*reply != nullptr)
          gst_structure_get(*reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw, nullptr);
        const SessionDescriptionOwned offer{raw};
        if (!offer) return done(fail("the WebRTC stack gave no offer"));
        // The stack digests the whole text it was given, key included: the
        // offer carries the certificate's own digest, which the viewer checks.
        done(with_fingerprint(sdp_text(offer.get()), fingerprint));
      });
  g_signal_emit_by_name(p_->webrtc, "create-offer", nullptr, promise);
}

void WebrtcPeer::set_local_offer(const std::string& sdp, std::function<void(Result<void>)> done) {
  set_description(*this, "set-local-description", GST_WEBRTC_SDP_TYPE_OFFER, sdp, std::move(done));
}

void WebrtcPeer::on_gathering_complete(std::function<void(bool completed)> fired) {
  bool now = false;
  bool gone = false;
  {
    std::lock_guard lock(p_->mutex);
    if (p_->gathered)
      now = true;
    else if (p_->closed)
      gone = true;
    else
      p_->gathering_waiters.push_back(std::move(fired));
  }
  if (now || gone) boost::asio::post(p_->strand, [fired = std::move(fired), now] { fired(now); });
}

std::optional<std::string> WebrtcPeer::local_description_sdp() {
  GstWebRTCSessionDescription* raw = nullptr;
  g_object_get(p_->webrtc, "pending-local-description", &raw, nullptr);
  if (raw == nullptr) g_object_get(p_->webrtc, "current-local-description", &raw, nullptr);
  const SessionDescriptionOwned desc{raw};
  if (!desc) return std::nullopt;
  return sdp_text(desc.get());
}

std::optional<std::string> WebrtcPeer::local_certificate_pem() {
  const GObjectOwned<GObject> dtls = dtls_transport(p_->webrtc);
  if (!dtls) return std::nullopt;
  gchar* raw = nullptr;
  g_object_get(dtls.get(), "certificate", &raw, nullptr);
  const GCharOwned pem{raw};
  if (!pem) return std::nullopt;
  return std::string(pem.get());
}

bool WebrtcPeer::closing() const {
  std::lock_guard lock(p_->mutex);
  return p_->closed;
}

// close() already hands its drain and teardown to the close threads.
void WebrtcPeer::close_later() { close(); }

void WebrtcPeer::set_remote_answer(const std::string& sdp, std::function<void(Result<void>)> done) {
  if (closing()) return done(fail(CLOSED_ERROR));
  set_description(*this, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, sdp, std::move(done));
}

void WebrtcPeer::add_ice_candidate(const std::string& candidate, std::optional<std::string>,
                                   std::optional<std::uint16_t> sdp_mline_index,
                                   std::function<void(Result<void>)> done) {
  if (closing()) return done(fail(CLOSED_ERROR));
  // An empty candidate only marks the end of the viewer's candidates.
  if (!candidate.empty())
    g_signal_emit_by_name(p_->webrtc, "add-ice-candidate", static_cast<guint>(sdp_mline_index.value_or(0)),
                          candidate.c_str());
  done({});
}

}  // namespace corvel

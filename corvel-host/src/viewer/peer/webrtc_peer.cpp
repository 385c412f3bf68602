#include "viewer/peer/webrtc_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/output.h"
#include "core/thread_body.h"
#include "viewer/channels/audio_sender.h"
#include "viewer/channels/clip_channel.h"
#include "viewer/channels/ctrl_channel.h"
#include "viewer/channels/video_sender.h"
#include "viewer/peer/connection_end.h"
#include "viewer/peer/dtls_certificate.h"
#include "viewer/peer/viewer_tasks.h"
#include "viewer/peer/webrtc_data_channel.h"

namespace corvel {
namespace {

void init_gstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

GObject* as_object(void* p) { return static_cast<GObject*>(p); }

// The elements a connection's first offer makes, each loading its plug-in.
constexpr const char* STACK_ELEMENTS[] = {"webrtcbin", "nicesrc", "nicesink", "dtlssrtpdec", "dtlssrtpenc",
                                          "srtpdec", "srtpenc", "sctpdec", "sctpenc", "rtpsession"};

// The stack makes its DTLS elements while it creates the first offer; the
// decoder, which holds the key, takes the connection's certificate as it is added.
void on_element_added(GstBin*, GstBin*, GstElement* element, gpointer pem) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory != nullptr && std::string_view(GST_OBJECT_NAME(factory)) == "dtlssrtpdec")
    g_object_set(element, "pem", static_cast<const std::string*>(pem)->c_str(), nullptr);
}
void delete_pem(gpointer pem, GClosure*) { delete static_cast<std::string*>(pem); }

// Signal user data: the connection may be gone when the stack calls.
struct PeerRef {
  std::weak_ptr<WebrtcPeer> peer;
};
void delete_peer_ref(gpointer data, GClosure*) { delete static_cast<PeerRef*>(data); }
void delete_peer_ref_plain(gpointer data) { delete static_cast<PeerRef*>(data); }

template <class Handler>
void connect(void* object, const char* signal, Handler* handler, const std::weak_ptr<WebrtcPeer>& peer) {
  g_signal_connect_data(object, signal, reinterpret_cast<GCallback>(handler), new PeerRef{peer},
                        delete_peer_ref, static_cast<GConnectFlags>(0));
}

std::string sdp_text(const GstWebRTCSessionDescription* desc) {
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// A promise whose reply goes to `f` (reply structure, may be null; or an error).
using PromiseReply = std::function<void(Result<const GstStructure*>)>;
void promise_reply(GstPromise* promise, PromiseReply* f) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    (*f)(fail("the WebRTC stack dropped the request"));
  } else {
    const GstStructure* reply = gst_promise_get_reply(promise);
    GError* error = nullptr;
    if (reply != nullptr && gst_structure_has_field(reply, "error"))
      gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    if (error != nullptr) {
      std::string message = error->message;
      g_error_free(error);
      (*f)(fail(message));
    } else {
      (*f)(reply);
    }
  }
}
void promise_changed(GstPromise* promise, gpointer data) {
  // No exception may cross the stack's C frames; the reply names no connection.
  try {
    promise_reply(promise, static_cast<PromiseReply*>(data));
  } catch (...) {
    print_error_line(connection_error_line(exception_text(std::current_exception())));
  }
  gst_promise_unref(promise);
}
GstPromise* make_promise(PromiseReply f) {
  return gst_promise_new_with_change_func(promise_changed, new PromiseReply(std::move(f)),
                                          [](gpointer d) { delete static_cast<PromiseReply*>(d); });
}

Result<GstSDPMessage*> parse_sdp(const std::string& text) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
    if (sdp != nullptr) gst_sdp_message_free(sdp);
    return fail("the session description does not parse");
  }
  return sdp;
}

IceState ice_state_of(guint nice_state, bool was_connecting) {
  switch (nice_state) {
    case NICE_COMPONENT_STATE_CONNECTING: return IceState::Checking;
    case NICE_COMPONENT_STATE_CONNECTED: return IceState::Connected;
    case NICE_COMPONENT_STATE_READY: return IceState::Completed;
    case NICE_COMPONENT_STATE_FAILED: return IceState::Failed;
    case NICE_COMPONENT_STATE_DISCONNECTED:
      return was_connecting ? IceState::Disconnected : IceState::New;
    default: return IceState::New;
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

}  // namespace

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

struct WebrtcPeer::Private {
  RtcHostContext host;
  PeerDeps deps;
  SignalOutboxHandle outbox;
  boost::asio::strand<boost::asio::any_io_executor> strand;
  ConnectionEnd end;  // set once the connection exists
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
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
  bool ended = false;  // Failed or Closed reported
  IceState ice = IceState::New;
  DtlsState dtls = DtlsState::New;
  PeerState peer = PeerState::New;
  bool ice_started = false;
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

namespace {

using Peer = std::shared_ptr<WebrtcPeer>;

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
void on_strand(gpointer data, F f) {
  const std::weak_ptr<WebrtcPeer>& weak = static_cast<PeerRef*>(data)->peer;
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

// Reports a new state pair; the first Failed or Closed ends the connection.
void update_states(WebrtcPeer& peer, std::optional<IceState> ice, std::optional<DtlsState> dtls) {
  auto& p = peer.internals();
  std::unique_lock lock(p.mutex);
  if (p.ended) return;
  if (ice && *ice != p.ice) {
    p.ice = *ice;
    if (*ice == IceState::Checking) p.ice_started = true;
    on_ice_state_change(*ice);
  }
  if (dtls) p.dtls = *dtls;
  const PeerState next = derive_peer_state(p.ice, p.dtls);
  if (next == p.peer) return;
  p.peer = next;
  const bool ends = next == PeerState::Failed || next == PeerState::Closed;
  if (ends) {
    p.ended = true;
    p.life->end();
  }
  on_peer_state_change(next, *p.viewer, p.host);
  if (!ends) return;
  lock.unlock();
  // The stack is of no further use: stop it (we are on the strand, not in a callback).
  peer.close();
}

void on_component_state(NiceAgent*, guint, guint component, guint state, gpointer data) {
  if (component != 1) return;
  on_strand(data, [state](WebrtcPeer& peer) {
    bool was;
    {
      std::lock_guard lock(peer.internals().mutex);
      was = peer.internals().ice_started;
    }
    update_states(peer, ice_state_of(state, was), std::nullopt);
  });
}

void on_dtls_state(GObject* transport, GParamSpec*, gpointer data) {
  gint state = 0;
  g_object_get(transport, "state", &state, nullptr);
  on_strand(data, [state](WebrtcPeer& peer) {
    update_states(peer, std::nullopt, static_cast<DtlsState>(state));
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

// Signal user data of a channel: its connection and its place in the table.
struct ChannelRef {
  std::weak_ptr<WebrtcPeer> peer;
  std::size_t index;
};
void delete_channel_ref(gpointer data, GClosure*) { delete static_cast<ChannelRef*>(data); }

template <class Handler>
void connect_channel(void* object, const char* signal, Handler* handler, const ChannelRef& ref) {
  g_signal_connect_data(object, signal, reinterpret_cast<GCallback>(handler), new ChannelRef(ref),
                        delete_channel_ref, static_cast<GConnectFlags>(0));
}

template <class F>
void on_channel_strand(gpointer data, F f) {
  const auto* ref = static_cast<ChannelRef*>(data);
  PeerRef peer_ref{ref->peer};
  on_strand(&peer_ref, [index = ref->index, f = std::move(f)](WebrtcPeer& peer) mutable {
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
  std::shared_ptr<GstWebRTCDataChannel> owned(static_cast<GstWebRTCDataChannel*>(g_object_ref(channel)),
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
      auto& p = peer.internals();
      {
        std::lock_guard lock(p.mutex);
        if (p.ended) return;
      }
      update_states(peer, std::nullopt, DtlsState::Failed);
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
  GObject* sctp = nullptr;
  g_object_get(p.webrtc, "sctp-transport", &sctp, nullptr);
  if (sctp == nullptr) return;  // not yet: tried again after the answer
  GObject* dtls = nullptr;
  g_object_get(sctp, "transport", &dtls, nullptr);
  g_object_unref(sctp);
  if (dtls == nullptr) return;
  {
    std::lock_guard lock(p.mutex);
    p.dtls_hooked = true;
  }
  connect(dtls, "notify::state", on_dtls_state, peer.weak_from_this());
  gint state = 0;
  g_object_get(dtls, "state", &state, nullptr);
  g_object_unref(dtls);
  update_states(peer, std::nullopt, static_cast<DtlsState>(state));
}

void hook_dtls_later(const std::weak_ptr<WebrtcPeer>& weak) {
  if (Peer peer = weak.lock()) {
    auto& strand = peer->internals().strand;
    boost::asio::post(strand, [peer] { hook_dtls(*peer); });
  }
}

void stop_pipeline(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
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

}  // namespace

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
  bool report;
  {
    std::lock_guard lock(p_->mutex);
    report = !p_->ended;
    p_->ended = true;
    waiters.swap(p_->gathering_waiters);
    self = std::move(p_->self);
  }
  if (report) flush_channels(p_->channels);
  stop_pipeline(p_->pipeline);
  if (report) {
    on_ice_state_change(IceState::Closed);
    on_peer_state_change(PeerState::Closed, *p_->viewer, p_->host);
  }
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
  GstPromise* promise = make_promise([done = std::move(done), fingerprint = p_->certificate.fingerprint](
                                         Result<const GstStructure*> reply) {
    if (!reply) return done(std::unexpected(reply.error()));
    GstWebRTCSessionDescription* offer = nullptr;
    if (*reply != nullptr)
      gst_structure_get(*reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (offer == nullptr) return done(fail("the WebRTC stack gave no offer"));
    std::string text = sdp_text(offer);
    gst_webrtc_session_description_free(offer);
    // The stack digests the whole text it was given, key included: the
    // offer carries the certificate's own digest, which the viewer checks.
    done(with_fingerprint(text, fingerprint));
  });
  g_signal_emit_by_name(p_->webrtc, "create-offer", nullptr, promise);
}

void WebrtcPeer::set_local_offer(const std::string& sdp, std::function<void(Result<void>)> done) {
  auto parsed = parse_sdp(sdp);
  if (!parsed) return done(std::unexpected(parsed.error()));
  GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, *parsed);
  std::weak_ptr<WebrtcPeer> weak = weak_from_this();
  GstPromise* promise = make_promise([done = std::move(done), weak](Result<const GstStructure*> reply) {
    if (!reply) return done(std::unexpected(reply.error()));
    hook_dtls_later(weak);
    done({});
  });
  g_signal_emit_by_name(p_->webrtc, "set-local-description", desc, promise);
  gst_webrtc_session_description_free(desc);
}

void WebrtcPeer::on_gathering_complete(std::function<void(bool completed)> fired) {
  bool now = false;
  bool gone = false;
  {
    std::lock_guard lock(p_->mutex);
    if (p_->gathered) now = true;
    else if (p_->closed) gone = true;
    else p_->gathering_waiters.push_back(std::move(fired));
  }
  if (now || gone) boost::asio::post(p_->strand, [fired = std::move(fired), now] { fired(now); });
}

std::optional<std::string> WebrtcPeer::local_description_sdp() {
  GstWebRTCSessionDescription* desc = nullptr;
  g_object_get(p_->webrtc, "pending-local-description", &desc, nullptr);
  if (desc == nullptr) g_object_get(p_->webrtc, "current-local-description", &desc, nullptr);
  if (desc == nullptr) return std::nullopt;
  std::string text = sdp_text(desc);
  gst_webrtc_session_description_free(desc);
  return text;
}

std::optional<std::string> WebrtcPeer::local_certificate_pem() {
  GObject* sctp = nullptr;
  g_object_get(p_->webrtc, "sctp-transport", &sctp, nullptr);
  if (sctp == nullptr) return std::nullopt;
  GObject* dtls = nullptr;
  g_object_get(sctp, "transport", &dtls, nullptr);
  g_object_unref(sctp);
  if (dtls == nullptr) return std::nullopt;
  gchar* pem = nullptr;
  g_object_get(dtls, "certificate", &pem, nullptr);
  g_object_unref(dtls);
  if (pem == nullptr) return std::nullopt;
  std::string text = pem;
  g_free(pem);
  return text;
}

bool WebrtcPeer::closing() const {
  std::lock_guard lock(p_->mutex);
  return p_->closed;
}

// close() already hands its drain and teardown to the close threads.
void WebrtcPeer::close_later() { close(); }

void WebrtcPeer::set_remote_answer(const std::string& sdp, std::function<void(Result<void>)> done) {
  if (closing()) return done(fail(CLOSED_ERROR));
  auto parsed = parse_sdp(sdp);
  if (!parsed) return done(std::unexpected(parsed.error()));
  GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, *parsed);
  GstPromise* promise = make_promise([done = std::move(done), weak = weak_from_this()](
                                         Result<const GstStructure*> reply) {
    if (!reply) return done(std::unexpected(reply.error()));
    hook_dtls_later(weak);
    done({});
  });
  g_signal_emit_by_name(p_->webrtc, "set-remote-description", desc, promise);
  gst_webrtc_session_description_free(desc);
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

void prepare_webrtc_stack() {
  init_gstreamer();
  for (const char* name : STACK_ELEMENTS) {
    GstElement* element = gst_element_factory_make(name, nullptr);
    if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
  }
}

Result<std::shared_ptr<WebrtcPeer>> create_webrtc_peer(const RtcHostContext& host,
                                                       SignalOutboxHandle outbox,
                                                       const std::vector<IceServer>& ice_servers,
                                                       const PeerDeps& deps) {
  init_gstreamer();
  auto certificate = make_dtls_certificate();
  if (!certificate) return std::unexpected(certificate.error());
  auto priv = std::make_unique<WebrtcPeer::Private>(host, deps, std::move(outbox));
  auto& p = *priv;
  p.certificate = std::move(*certificate);

  // The connection, inside a playing pipeline before any channel exists.
  p.pipeline = gst_pipeline_new(nullptr);
  p.webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (p.pipeline == nullptr || p.webrtc == nullptr) {
    if (p.pipeline != nullptr) gst_object_unref(p.pipeline);
    if (p.webrtc != nullptr) gst_object_unref(p.webrtc);
    return fail("webrtcbin is not available");
  }
  gst_object_ref_sink(p.pipeline);
  g_signal_connect_data(p.pipeline, "deep-element-added", reinterpret_cast<GCallback>(on_element_added),
                        new std::string(p.certificate.pem), delete_pem, static_cast<GConnectFlags>(0));
  gst_bin_add(GST_BIN_CAST(p.pipeline), p.webrtc);
  gst_util_set_object_arg(as_object(p.webrtc), "bundle-policy", "max-bundle");
  for (const IceServer& server : ice_servers) {
    for (const std::string& url : server.urls) {
      if (auto stun = webrtcbin_stun_uri(url)) {
        g_object_set(p.webrtc, "stun-server", stun->c_str(), nullptr);
      } else if (auto turn = webrtcbin_turn_uri(url, server.username, server.credential)) {
        gboolean added = FALSE;
        g_signal_emit_by_name(p.webrtc, "add-turn-server", turn->c_str(), &added);
      }
    }
  }
  GObject* ice = nullptr;
  g_object_get(p.webrtc, "ice-agent", &ice, nullptr);
  GObject* agent = nullptr;
  if (ice != nullptr) {
    g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
  }

  auto peer = std::make_shared<WebrtcPeer>(std::move(priv));
  const std::weak_ptr<WebrtcPeer> weak = peer;
  p.end = ConnectionEnd(std::weak_ptr<CtrlPort>(peer));  // before any signal can reach a handler
  GstBus* bus = gst_element_get_bus(p.pipeline);
  gst_bus_set_sync_handler(bus, on_bus_message, new PeerRef{weak}, delete_peer_ref_plain);
  gst_object_unref(bus);
  if (agent != nullptr) {
    // No SSDP multicast and no TCP candidates.
    // Binding requests as keepalives time out, so a vanished viewer ends ICE.
    g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, "keepalive-conncheck", TRUE, nullptr);
    connect(agent, "component-state-changed", on_component_state, weak);
    g_object_unref(agent);
  }
  if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    p.closed = true;
    stop_pipeline(p.pipeline);
    return fail("the WebRTC pipeline does not start");
  }

  p.viewer = std::make_shared<ViewerState>();
  p.viewer->auth_key = host.shared_config->with([](Config& c) { return c.password; });
  const auto now = std::chrono::steady_clock::now();
  p.viewer->clip_last_apply.store(now.time_since_epoch() >= std::chrono::seconds(1)
                                      ? now - std::chrono::seconds(1)
                                      : now);

  start_auth_watchdog(deps.executor, p.viewer, deps.timing, std::weak_ptr<CtrlPort>(peer), p.end);

  connect(p.webrtc, "on-ice-candidate", on_local_candidate, weak);
  connect(p.webrtc, "notify::ice-gathering-state", on_gathering_state, weak);
  connect(p.webrtc, "on-data-channel", on_viewer_channel, weak);

  const ChannelEnv env{
      .executor = deps.executor,
      .strand = p.strand,
      .blocking = deps.blocking,
      .viewer = p.viewer,
      .host = host,
      .timing = deps.timing,
      .connection = std::weak_ptr<CtrlPort>(peer),
      .auth_gate = deps.auth_gate,
      .parse_input_line = deps.parse_input_line,
      .end = p.end,
  };
  p.channels.reserve(std::size(CHANNELS));  // the signals index into it
  for (const ChannelOptions& spec : CHANNELS) {
    GstStructure* options = nullptr;
    if (!spec.ordered) {
      options = gst_structure_new_empty("options");
      gst_structure_set(options, "ordered", G_TYPE_BOOLEAN, FALSE, nullptr);
      if (spec.max_retransmits >= 0)
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, spec.max_retransmits, nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(p.webrtc, "create-data-channel", spec.label, options, &channel);
    if (options != nullptr) gst_structure_free(options);
    if (channel == nullptr) {
      p.closed = true;
      stop_pipeline(p.pipeline);
      return fail(std::string("could not create the data channel \"") + spec.label + "\"");
    }
    p.channels.push_back({std::make_shared<WebrtcDataChannel>(channel, spec.label, p.life),
                          spec.handlers != nullptr ? spec.handlers(env) : ChannelHandlers{}});
    const ChannelRef ref{weak, p.channels.size() - 1};
    const ChannelHandlers& handlers = p.channels.back().handlers;
    if (handlers.message) {
      connect_channel(channel, "on-message-string", on_channel_string, ref);
      connect_channel(channel, "on-message-data", on_channel_data, ref);
    }
    if (handlers.open) connect_channel(channel, "on-open", on_channel_open, ref);
  }

  {
    std::lock_guard lock(p.mutex);
    p.self = peer;
  }
  return peer;
}

}  // namespace corvel

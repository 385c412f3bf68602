#include "viewer/peer/peer_builder.h"

#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "core/settings.h"
#include "viewer/peer/viewer_tasks.h"
#include "viewer/peer/webrtc_peer_private.h"

namespace corvel {
namespace {

// The elements a connection's first offer makes, each loading its plug-in.
constexpr const char* STACK_ELEMENTS[] = {"webrtcbin", "nicesrc", "nicesink", "dtlssrtpdec", "dtlssrtpenc",
                                          "srtpdec",   "srtpenc", "sctpdec",  "sctpenc",     "rtpsession"};

// The stack makes its DTLS elements while it creates the first offer; the
// decoder, which holds the key, takes the connection's certificate as it is added.
void on_element_added(GstBin*, GstBin*, GstElement* element, gpointer pem) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory != nullptr && std::string_view(GST_OBJECT_NAME(factory)) == "dtlssrtpdec")
    g_object_set(element, "pem", static_cast<const std::string*>(pem)->c_str(), nullptr);
}

void add_ice_servers(GstElement* webrtc, const std::vector<IceServer>& ice_servers) {
  for (const IceServer& server : ice_servers) {
    for (const std::string& url : server.urls) {
      if (auto stun = webrtcbin_stun_uri(url)) {
        g_object_set(webrtc, "stun-server", stun->c_str(), nullptr);
      } else if (auto turn = webrtcbin_turn_uri(url, server.username, server.credential)) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn->c_str(), &added);
      }
    }
  }
}

// The viewer's state, with the password as it is now.
std::shared_ptr<ViewerState> new_viewer_state(const RtcHostContext& host) {
  auto viewer = std::make_shared<ViewerState>();
  viewer->auth_key = host.shared_config->with([](Config& c) { return c.password; });
  const auto now = std::chrono::steady_clock::now();
  viewer->clip_last_apply.store(
      now.time_since_epoch() >= std::chrono::seconds(1) ? now - std::chrono::seconds(1) : now);
  return viewer;
}

// Stops what was built of a connection that cannot be used.
Result<std::shared_ptr<WebrtcPeer>> abandon(WebrtcPeer::Private& p, std::string why) {
  p.closed = true;
  stop_pipeline(p.pipeline);
  return fail(std::move(why));
}

}  // namespace

void prepare_webrtc_stack() {
  init_gstreamer();
  for (const char* name : STACK_ELEMENTS) {
    GstElement* element = gst_element_factory_make(name, nullptr);
    if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
  }
}

Result<std::shared_ptr<WebrtcPeer>> create_webrtc_peer(const RtcHostContext& host, SignalOutboxHandle outbox,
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
  connect_signal(p.pipeline, "deep-element-added", on_element_added, std::string(p.certificate.pem));
  gst_bin_add(GST_BIN_CAST(p.pipeline), p.webrtc);
  gst_util_set_object_arg(static_cast<GObject*>(static_cast<void*>(p.webrtc)), "bundle-policy", "max-bundle");
  add_ice_servers(p.webrtc, ice_servers);
  const GObjectOwned<GObject> agent = nested_object(p.webrtc, "ice-agent", "agent");

  auto peer = std::make_shared<WebrtcPeer>(std::move(priv));
  p.end = ConnectionEnd(std::weak_ptr<CtrlPort>(peer));  // before any signal can reach a handler
  if (agent) {
    // No SSDP multicast and no TCP candidates.
    // Binding requests as keepalives time out, so a vanished viewer ends ICE.
    g_object_set(agent.get(), "upnp", FALSE, "ice-tcp", FALSE, "keepalive-conncheck", TRUE, nullptr);
  }
  watch_transport(*peer, agent.get());
  if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return abandon(p, "the WebRTC pipeline does not start");

  p.viewer = new_viewer_state(host);
  start_auth_watchdog(deps.executor, p.viewer, deps.timing, std::weak_ptr<CtrlPort>(peer), p.end);
  connect_peer_handlers(*peer);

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
  if (auto created = create_channels(*peer, env); !created) return abandon(p, created.error().message);

  {
    std::lock_guard lock(p.mutex);
    p.self = peer;
  }
  return peer;
}

void build_peer_connection(const PeerDeps& deps, const RtcHostContext& ctx, SignalOutboxHandle outbox,
                           std::shared_ptr<TurnCredSlot> turn_cred_slot,
                           std::function<void(Result<PeerConnectionPtr>)> done) {
  const std::optional<TurnCredential> turn =
      turn_cred_slot ? turn_cred_slot->copy() : std::optional<TurnCredential>{};
  std::vector<IceServer> servers = build_ice_servers(stun_server_url(), turn);
  asio::post(deps.executor, [ctx, outbox = std::move(outbox), servers = std::move(servers), deps,
                             done = std::move(done)]() mutable {
    auto peer = create_webrtc_peer(ctx, std::move(outbox), servers, deps);
    if (!peer) return done(std::unexpected(peer.error()));
    done(PeerConnectionPtr(std::move(*peer)));
  });
}

PeerBuilder peer_builder(PeerDeps deps) {
  return [deps = std::move(deps)](const RtcHostContext& ctx, SignalOutboxHandle outbox,
                                  std::shared_ptr<TurnCredSlot> turn_cred_slot,
                                  std::function<void(Result<PeerConnectionPtr>)> done) {
    build_peer_connection(deps, ctx, std::move(outbox), std::move(turn_cred_slot), std::move(done));
  };
}

std::shared_future<void> prepare_webrtc_stack_on(asio::any_io_executor executor) {
  auto prepared = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = prepared->get_future().share();
  asio::post(executor, [prepared] {
    prepare_webrtc_stack();
    prepared->set_value();
  });
  return done;
}

}  // namespace corvel

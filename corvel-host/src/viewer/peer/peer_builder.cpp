#include "viewer/peer/peer_builder.h"

#include <rtc/global.hpp>
#include <rtc/peerconnection.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "core/logger.h"
#include "core/settings.h"
#include "viewer/peer/ice_host_lookup.h"
#include "viewer/peer/viewer_tasks.h"
#include "viewer/peer/webrtc_peer_private.h"

namespace corvel {
namespace {

// The engine's logger level as the stack's.
rtc::LogLevel stack_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return rtc::LogLevel::Verbose;
    case spdlog::level::debug: return rtc::LogLevel::Debug;
    case spdlog::level::info: return rtc::LogLevel::Info;
    case spdlog::level::warn: return rtc::LogLevel::Warning;
    case spdlog::level::err: return rtc::LogLevel::Error;
    case spdlog::level::critical: return rtc::LogLevel::Fatal;
    default: return rtc::LogLevel::None;
  }
}

spdlog::level::level_enum logger_level(rtc::LogLevel level) {
  switch (level) {
    case rtc::LogLevel::Verbose: return spdlog::level::trace;
    case rtc::LogLevel::Debug: return spdlog::level::debug;
    case rtc::LogLevel::Info: return spdlog::level::info;
    case rtc::LogLevel::Warning: return spdlog::level::warn;
    case rtc::LogLevel::Error: return spdlog::level::err;
    case rtc::LogLevel::Fatal: return spdlog::level::critical;
    case rtc::LogLevel::None: break;
  }
  return spdlog::level::off;
}

// Connections whose stack object lives. The stack starts its threads (and
// SCTP's 10 ms timer) with the first connection and keeps them until it is
// told to clean up: it is, once the last connection is gone, so an engine
// with no viewer runs none of them.
std::atomic<std::size_t> live_stacks{0};

std::shared_ptr<rtc::PeerConnection> new_stack(rtc::Configuration config) {
  auto* stack = new rtc::PeerConnection(std::move(config));
  live_stacks.fetch_add(1);
  return std::shared_ptr<rtc::PeerConnection>(stack, [](rtc::PeerConnection* done) {
    delete done;
    if (live_stacks.fetch_sub(1) == 1) (void)rtc::Cleanup();
  });
}

rtc::Configuration stack_configuration(const std::vector<AgentIceServer>& ice_servers) {
  rtc::Configuration config;
  for (const AgentIceServer& server : ice_servers) {
    if (server.relay)
      config.iceServers.emplace_back(server.host, server.port, server.username, server.credential,
                                     rtc::IceServer::RelayType::TurnUdp);
    else
      config.iceServers.emplace_back(server.host, server.port);
  }
  // The offer is made, set and sent by the signaling session, in its own steps.
  config.disableAutoNegotiation = true;
  return config;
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

// Stops what was built of a connection that cannot be used; the stack itself
// is released on a close thread.
Result<std::shared_ptr<WebrtcPeer>> abandon(WebrtcPeer::Private& p, std::string why) {
  {
    std::lock_guard lock(p.mutex);
    p.closed = true;
  }
  p.life->end();
  boost::asio::post(p.deps.closing, [stack = std::move(p.stack)] {
    try {
      stack->close();
    } catch (const std::exception&) {
    }
  });
  return fail(std::move(why));
}

}  // namespace

void prepare_webrtc_stack() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::shared_ptr<spdlog::logger> logger = platform_logger();
    rtc::InitLogger(stack_level(logger->level()), [logger](rtc::LogLevel level, std::string message) {
      logger->log(logger_level(level), "{}", message);
    });
  });
}

Result<std::shared_ptr<WebrtcPeer>> create_webrtc_peer(const RtcHostContext& host, SignalOutboxHandle outbox,
                                                       const std::vector<AgentIceServer>& ice_servers,
                                                       const PeerDeps& deps) {
  prepare_webrtc_stack();
  auto priv = std::make_unique<WebrtcPeer::Private>(host, deps, std::move(outbox));
  auto& p = *priv;
  // The stack makes the connection's own P-256 certificate, so every offer
  // carries a fingerprint of its own.
  try {
    p.stack = new_stack(stack_configuration(ice_servers));
  } catch (const std::exception& e) {
    return fail(std::string("the WebRTC stack refused the connection: ") + e.what());
  }

  auto peer = std::make_shared<WebrtcPeer>(std::move(priv));
  p.end = ConnectionEnd(std::weak_ptr<CtrlPort>(peer));  // before any event can reach a handler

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
  std::vector<AgentIceServer> servers = agent_ice_servers(build_ice_servers(stun_server_url(), turn));
  // The host names are looked up first, within a bound, so that gathering
  // never waits on the system's resolver.
  resolve_ice_hosts(deps.executor, std::move(servers), system_host_lookup(deps.executor),
                    ICE_HOST_LOOKUP_BOUND,
                    [ctx, outbox = std::move(outbox), deps,
                     done = std::move(done)](std::vector<AgentIceServer> resolved) mutable {
                      auto peer = create_webrtc_peer(ctx, std::move(outbox), resolved, deps);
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

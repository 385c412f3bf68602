#include "viewer/peer/webrtc_peer.h"

#include <rtc/datachannel.hpp>
#include <rtc/peerconnection.hpp>

#include <chrono>
#include <thread>
#include <type_traits>
#include <variant>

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
using StackState = rtc::PeerConnection::State;
using StackIceState = rtc::PeerConnection::IceState;

// The viewer's candidates the agent can use are far fewer (it keeps 30);
// beyond this many, the rest of a flood is dropped unread.
constexpr std::size_t MAX_REMOTE_CANDIDATES = 64;

PeerState peer_state_of(StackState state) {
  switch (state) {
    case StackState::New: return PeerState::New;
    case StackState::Connecting: return PeerState::Connecting;
    case StackState::Connected: return PeerState::Connected;
    case StackState::Disconnected: return PeerState::Disconnected;
    case StackState::Failed: return PeerState::Failed;
    case StackState::Closed: return PeerState::Closed;
  }
  return PeerState::Unspecified;
}

IceState ice_state_of(StackIceState state) {
  switch (state) {
    case StackIceState::New: return IceState::New;
    case StackIceState::Checking: return IceState::Checking;
    case StackIceState::Connected: return IceState::Connected;
    case StackIceState::Completed: return IceState::Completed;
    case StackIceState::Failed: return IceState::Failed;
    case StackIceState::Disconnected: return IceState::Disconnected;
    case StackIceState::Closed: return IceState::Closed;
  }
  return IceState::Unspecified;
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

// The body of a callback of the stack: no exception may reach the stack's
// threads; one that leaves `body` ends the connection instead.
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

void on_gathered(WebrtcPeer& peer) {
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
}

struct ChannelRef {
  std::weak_ptr<WebrtcPeer> peer;
  std::size_t index;  // in the connection's table
};

template <class F>
void on_channel_strand(const ChannelRef& ref, F f) {
  on_strand(ref.peer, [index = ref.index, f = std::move(f)](WebrtcPeer& peer) mutable {
    auto& slot = peer.internals().channels[index];
    f(slot.handlers, DataChannelPtr(slot.channel));
  });
}

std::string message_bytes(rtc::message_variant& message) {
  if (auto* text = std::get_if<std::string>(&message)) return std::move(*text);
  const auto& binary = std::get<rtc::binary>(message);
  return {reinterpret_cast<const char*>(binary.data()), binary.size()};
}

void hook_channel(rtc::DataChannel& channel, const ChannelRef& ref, const ChannelHandlers& handlers) {
  if (handlers.message) {
    channel.onMessage([ref](rtc::message_variant message) {
      from_stack(ref.peer, [&] {
        on_channel_strand(ref,
                          [bytes = message_bytes(message)](ChannelHandlers& h, DataChannelPtr c) mutable {
                            h.message(std::move(c), std::move(bytes));
                          });
      });
    });
  }
  if (handlers.open) {
    channel.onOpen([ref] {
      on_channel_strand(ref, [](ChannelHandlers& h, DataChannelPtr c) { h.open(std::move(c)); });
    });
  }
}

constexpr const char* CLOSED_ERROR = "the peer connection is closed";
constexpr std::chrono::milliseconds FLUSH_LIMIT{1000};
constexpr std::chrono::milliseconds FLUSH_GRACE{20};
constexpr std::chrono::milliseconds STACK_CLOSE_LIMIT{2000};

void flush_channels(const std::vector<WebrtcPeer::Private::Channel>& channels) {
  const auto end = std::chrono::steady_clock::now() + FLUSH_LIMIT;
  for (const auto& c : channels) {
    while (c.channel->buffered_amount() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(FLUSH_GRACE);
}

// The stack ends its transports on its own threads: wait (bounded) until it
// says the connection is closed. Never from one of its callbacks.
void close_stack(rtc::PeerConnection& stack) {
  try {
    stack.close();
  } catch (const std::exception& e) {
    print_error_line(connection_error_line(e.what()));
    return;
  }
  const auto end = std::chrono::steady_clock::now() + STACK_CLOSE_LIMIT;
  while (stack.state() != StackState::Closed && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A call into the stack, which reports its errors as exceptions.
template <class F>
auto stack_call(F f) -> Result<decltype(f())> {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

void connect_peer_handlers(WebrtcPeer& peer) {
  rtc::PeerConnection& stack = *peer.internals().stack;
  const std::weak_ptr<WebrtcPeer> weak = peer.weak_from_this();
  stack.onStateChange([weak](StackState state) {
    on_strand(weak, [state](WebrtcPeer& p) {
      step_states(p, [state](PeerStateMachine& m) { return m.on_peer_state(peer_state_of(state)); });
    });
  });
  stack.onIceStateChange([weak](StackIceState state) {
    on_strand(weak, [state](WebrtcPeer& p) {
      step_states(p, [state](PeerStateMachine& m) { return m.on_ice_state(ice_state_of(state)); });
    });
  });
  stack.onLocalCandidate([weak](rtc::Candidate candidate) {
    from_stack(weak, [&] {
      on_strand(weak, [text = candidate.candidate()](WebrtcPeer& connection) {
        auto& p = connection.internals();
        if (p.deps.trickle_local_candidate) p.deps.trickle_local_candidate(text, p.outbox);
      });
    });
  });
  stack.onGatheringStateChange([weak](rtc::PeerConnection::GatheringState state) {
    if (state == rtc::PeerConnection::GatheringState::Complete) on_strand(weak, on_gathered);
  });
  // Only the host's own channels carry anything: one that the viewer opens is
  // closed at once and never handled (on the strand, not in the callback).
  stack.onDataChannel([weak](std::shared_ptr<rtc::DataChannel> channel) {
    on_strand(weak, [channel = std::move(channel)](WebrtcPeer&) { channel->close(); });
  });
}

Result<void> create_channels(WebrtcPeer& peer, const ChannelEnv& env) {
  auto& p = peer.internals();
  p.channels.reserve(std::size(CHANNELS));  // the handlers index into it
  for (const ChannelOptions& spec : CHANNELS) {
    rtc::DataChannelInit init;
    init.reliability.unordered = !spec.ordered;
    if (spec.max_retransmits >= 0)
      init.reliability.maxRetransmits = static_cast<unsigned>(spec.max_retransmits);
    auto created = stack_call([&] { return p.stack->createDataChannel(spec.label, init); });
    if (!created || !*created)
      return fail(std::string("could not create the data channel \"") + spec.label +
                  "\": " + (created ? "no channel" : created.error().message));
    p.channels.push_back({std::make_shared<WebrtcDataChannel>(*created, spec.label, p.life),
                          spec.handlers != nullptr ? spec.handlers(env) : ChannelHandlers{}});
    hook_channel(**created, ChannelRef{peer.weak_from_this(), p.channels.size() - 1},
                 p.channels.back().handlers);
  }
  return {};
}

WebrtcPeer::WebrtcPeer(std::unique_ptr<Private> p) : p_(std::move(p)) {}

WebrtcPeer::~WebrtcPeer() {
  // Never stop or free the stack on the caller's thread: it may be one of
  // its own, or one that serves the other connections.
  p_->life->end();
  if (!p_->stack) return;
  const bool running = !p_->closed;
  boost::asio::post(p_->deps.closing,
                    [stack = std::move(p_->stack), running, channels = std::move(p_->channels)]() mutable {
                      if (running) close_stack(*stack);
                      channels.clear();
                      stack.reset();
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
  close_stack(*p_->stack);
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
  if (closing()) return done(fail(CLOSED_ERROR));
  done(stack_call([&] { return std::string(p_->stack->createOffer()); }));
}

// The stack makes the same offer again from the connection's one ICE
// transport and certificate, so the text itself is not needed.
void WebrtcPeer::set_local_offer(const std::string&, std::function<void(Result<void>)> done) {
  if (closing()) return done(fail(CLOSED_ERROR));
  done(stack_call([&] { p_->stack->setLocalDescription(rtc::Description::Type::Offer); }));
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
  auto description = stack_call([&] { return p_->stack->localDescription(); });
  if (!description || !*description) return std::nullopt;
  return std::string(**description);
}

bool WebrtcPeer::closing() const {
  std::lock_guard lock(p_->mutex);
  return p_->closed;
}

// close() already hands its drain and teardown to the close threads.
void WebrtcPeer::close_later() { close(); }

void WebrtcPeer::set_remote_answer(const std::string& sdp, std::function<void(Result<void>)> done) {
  if (closing()) return done(fail(CLOSED_ERROR));
  auto set = stack_call(
      [&] { p_->stack->setRemoteDescription(rtc::Description(sdp, rtc::Description::Type::Answer)); });
  if (!set) return done(std::move(set));
  std::vector<std::pair<std::string, std::string>> early;
  {
    std::lock_guard lock(p_->mutex);
    p_->answered = true;
    early.swap(p_->early_candidates);
  }
  for (auto& [candidate, mid] : early) {
    if (auto added = add_remote_candidate(candidate, mid); !added) return done(std::move(added));
  }
  done({});
}

Result<void> WebrtcPeer::add_remote_candidate(const std::string& candidate, const std::string& mid) {
  return stack_call([&] { p_->stack->addRemoteCandidate(rtc::Candidate(candidate, mid)); });
}

void WebrtcPeer::add_ice_candidate(const std::string& candidate, std::optional<std::string> sdp_mid,
                                   std::optional<std::uint16_t>, std::function<void(Result<void>)> done) {
  if (closing()) return done(fail(CLOSED_ERROR));
  // An empty candidate only marks the end of the viewer's candidates.
  if (candidate.empty()) return done({});
  {
    std::lock_guard lock(p_->mutex);
    if (++p_->remote_candidates > MAX_REMOTE_CANDIDATES) return done({});
    // The stack takes candidates only once it has the answer: keep them till then.
    if (!p_->answered) {
      p_->early_candidates.emplace_back(candidate, sdp_mid.value_or(""));
      return done({});
    }
  }
  done(add_remote_candidate(candidate, sdp_mid.value_or("")));
}

}  // namespace corvel

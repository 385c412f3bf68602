#include "viewer/peer/viewer_state.h"

#include <array>
#include <mutex>

#include "core/output.h"

namespace corvel {
namespace {

// One lock for every count and its flag: other connections change them at once.
std::mutex& count_mutex() {
  static std::mutex m;
  return m;
}

void claim(std::atomic<bool>& counted, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted) {
  if (counted.exchange(true)) return;
  std::lock_guard lock(count_mutex());
  const std::uint64_t now = count.load() + 1;
  count.store(now);
  wanted.store(now > 0);
}

void release(std::atomic<bool>& counted, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted) {
  if (!counted.exchange(false)) return;
  std::lock_guard lock(count_mutex());
  const std::uint64_t old = count.load();
  const std::uint64_t now = old > 0 ? old - 1 : 0;
  count.store(now);
  wanted.store(now > 0);
}

constexpr std::array<std::string_view, 7> PEER_STATE_NAMES = {
    "Unspecified", "New", "Connecting", "Connected", "Disconnected", "Failed", "Closed"};
constexpr std::array<std::string_view, 8> ICE_STATE_NAMES = {
    "Unspecified", "New", "Checking", "Connected", "Completed", "Disconnected", "Failed", "Closed"};

}  // namespace

void claim_jpeg_viewer(ViewerState& viewer, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted) {
  claim(viewer.jpeg_counted, count, wanted);
}
void release_jpeg_viewer(ViewerState& viewer, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted) {
  release(viewer.jpeg_counted, count, wanted);
}
void claim_audio_listener(ViewerState& viewer, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted) {
  claim(viewer.audio_on, count, wanted);
}
void release_audio_listener(ViewerState& viewer, std::atomic<std::uint64_t>& count,
                            std::atomic<bool>& wanted) {
  release(viewer.audio_on, count, wanted);
}

std::string_view peer_state_name(PeerState state) {
  return PEER_STATE_NAMES.at(static_cast<std::size_t>(state));
}
std::string_view ice_state_name(IceState state) {
  return ICE_STATE_NAMES.at(static_cast<std::size_t>(state));
}

std::string peer_state_line(PeerState state) {
  return "webrtc: peer connection state -> " + std::string(peer_state_name(state));
}
std::string ice_state_line(IceState state) {
  return "webrtc: ICE connection state -> " + std::string(ice_state_name(state));
}
std::string watchdog_line() { return "webrtc: peer never authenticated \u2014 closing"; }

void on_peer_state_change(PeerState state, ViewerState& viewer, const RtcHostContext& host) {
  print_line(peer_state_line(state));
  const bool gone = state == PeerState::Failed || state == PeerState::Closed;
  if (state != PeerState::Disconnected && !gone) return;
  // A button a viewer left held down outlives it; a viewer that never proved
  // the password held none, so its coming and going leaves the desktop alone.
  if (viewer.authenticated.load()) host.input_tx.send_always(LeftUp{});
  release_jpeg_viewer(viewer, *host.jpeg_viewer_count, *host.jpeg_wanted);
  if (gone) release_audio_listener(viewer, *host.audio_listener_count, *host.audio_wanted);
}

void on_ice_state_change(IceState state) { print_line(ice_state_line(state)); }

}  // namespace corvel

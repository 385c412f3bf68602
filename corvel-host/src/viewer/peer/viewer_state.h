// Per-viewer state of one peer connection and the engine-wide viewer counts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/shared_state.h"
#include "handover/locked.h"

namespace corvel {

struct ViewerState {
  std::atomic<bool> authenticated{false};
  std::atomic<std::uint8_t> auth_attempts{0};
  std::atomic<bool> jpeg_counted{false};
  std::atomic<bool> audio_on{false};
  std::atomic<bool> jpeg_mode{false};
  std::string auth_key;
  Locked<std::string> ctrl_line_buffer;
  // Used by the clipboard channel.
  Locked<std::string> clip_line_buffer;
  Locked<std::chrono::steady_clock::time_point> clip_last_apply;
};

// Counting steps: each change of a count and the store of its flag is one
// serialised step, and a viewer is counted at most once.
void claim_jpeg_viewer(ViewerState& viewer, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted);
void release_jpeg_viewer(ViewerState& viewer, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted);
void claim_audio_listener(ViewerState& viewer, std::atomic<std::uint64_t>& count, std::atomic<bool>& wanted);
void release_audio_listener(ViewerState& viewer, std::atomic<std::uint64_t>& count,
                            std::atomic<bool>& wanted);

// Connection states in the stack's order.
enum class PeerState { Unspecified, New, Connecting, Connected, Disconnected, Failed, Closed };
enum class IceState { Unspecified, New, Checking, Connected, Completed, Disconnected, Failed, Closed };

std::string_view peer_state_name(PeerState state);
std::string_view ice_state_name(IceState state);

std::string peer_state_line(PeerState state);
std::string ice_state_line(IceState state);
std::string watchdog_line();

// Prints the state line and releases what the viewer held (the left button
// only for a viewer that proved the password); never waits.
void on_peer_state_change(PeerState state, ViewerState& viewer, const RtcHostContext& host);
void on_ice_state_change(IceState state);

}  // namespace corvel

// The durations of the signaling side, in one table so tests can shorten them.
#pragma once

#include <chrono>

namespace corvel {

inline constexpr std::chrono::milliseconds REGISTER_KEEPALIVE_INTERVAL = std::chrono::seconds{25};
inline constexpr std::chrono::milliseconds TURN_CRED_REFRESH_INTERVAL = std::chrono::seconds{480};
inline constexpr std::chrono::milliseconds SIGNALING_SILENCE_TIMEOUT = std::chrono::seconds{40};
inline constexpr std::chrono::milliseconds RECONNECT_DELAY = std::chrono::seconds{3};
// Resolution, TCP, TLS and the WebSocket handshake together; a stalled
// handshake must not hold up the reconnect loop.
inline constexpr std::chrono::milliseconds SIGNALING_CONNECT_TIMEOUT = std::chrono::seconds{15};

struct SignalingTiming {
  std::chrono::milliseconds register_keepalive = REGISTER_KEEPALIVE_INTERVAL;
  std::chrono::milliseconds turn_cred_refresh = TURN_CRED_REFRESH_INTERVAL;
  std::chrono::milliseconds silence_timeout = SIGNALING_SILENCE_TIMEOUT;
  std::chrono::milliseconds reconnect_delay = RECONNECT_DELAY;
  std::chrono::milliseconds connect_timeout = SIGNALING_CONNECT_TIMEOUT;
};

inline constexpr SignalingTiming PRODUCTION_SIGNALING_TIMING{};

}  // namespace corvel

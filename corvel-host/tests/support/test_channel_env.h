// A channel environment for open-handler tests: everything runs on
// `executor`, and the authentication wait gives up after `polls` looks 10 ms apart.
#pragma once

#include <chrono>
#include <cstdint>

#include "viewer/channels/channel_env.h"

namespace corvel::test {

inline ChannelEnv test_channel_env(boost::asio::any_io_executor executor, std::shared_ptr<ViewerState> viewer,
                                   RtcHostContext host, std::uint32_t polls) {
  PeerTiming timing;
  timing.auth_wait_polls = polls;
  timing.auth_wait_poll_interval = std::chrono::milliseconds(10);
  return ChannelEnv{.executor = executor,
                    .strand = executor,
                    .blocking = executor,
                    .viewer = std::move(viewer),
                    .host = std::move(host),
                    .timing = timing,
                    .connection = {},
                    .auth_gate = {},
                    .parse_input_line = {},
                    .end = {}};
}

}  // namespace corvel::test

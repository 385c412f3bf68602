// The timer loop of one video channel's bitrate controller: a tick every
// period, each adjusting the one shared target bitrate from the channel's
// buffered amount and the frames the senders skipped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "async/asio.h"
#include "core/shared_state.h"
#include "viewer/channels/abr_controller.h"
#include "viewer/channels/data_channel.h"
#include "viewer/peer/connection_end.h"

namespace corvel {

struct AbrLoopOptions {
  std::chrono::milliseconds period = ABR_TICK;
  // Where the status lines go (standard output).
  std::function<void(std::string_view)> print;
  // Where an exception that leaves the controller goes.
  ConnectionEnd end;
};

// Starts the controller as a detached task on `executor`; it ends when the
// channel's connection is gone.
void start_abr_controller(boost::asio::any_io_executor executor, DataChannelPtr video,
                          const RtcHostContext& host, ConnectionEnd end);

void start_abr_controller(boost::asio::any_io_executor executor, DataChannelPtr video,
                          std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate,
                          std::shared_ptr<std::atomic<std::uint32_t>> shed_counter, AbrLoopOptions options);

}  // namespace corvel

// The adaptive bitrate controller of one video channel: adjusts the one
// shared target bitrate from the channel's buffered amount and the frames
// the senders skipped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/shared_state.h"
#include "viewer/abr_tick.h"
#include "viewer/asio.h"
#include "viewer/connection_end.h"
#include "viewer/data_channel.h"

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
                          std::shared_ptr<std::atomic<std::uint32_t>> shed_counter,
                          AbrLoopOptions options);

}  // namespace corvel

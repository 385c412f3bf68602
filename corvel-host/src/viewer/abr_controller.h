// The adaptive bitrate controller of one video channel: adjusts the one
// shared target bitrate from the channel's buffered amount and the frames
// the senders skipped.
#pragma once

#include "core/shared_state.h"
#include "viewer/asio.h"
#include "viewer/data_channel.h"

namespace corvel {

// Starts the controller as a detached task on `executor`; it ends when the
// channel's connection is gone.
void start_abr_controller(boost::asio::any_io_executor executor, DataChannelPtr video,
                          const RtcHostContext& host);

}  // namespace corvel

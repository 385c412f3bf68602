// The thread that runs the whole WebRTC side.
#pragma once

#include "core/shared_state.h"
#include "viewer/peer/peer_builder.h"
#include "viewer/peer/rtc_runtime.h"

namespace corvel {

// Runs the signaling reconnect loop on `runtime`, whose connections
// `build_peer` makes; does not return while the process runs.
void rtc_runtime_thread(RtcRuntime& runtime, RtcHostContext ctx, PeerBuilder build_peer);

}  // namespace corvel

// The thread that runs the whole WebRTC side.
#pragma once

#include "core/shared_state.h"

namespace corvel {

// Builds the runtime and runs the signaling reconnect loop on it; does not
// return while the process runs. A runtime that cannot be built stops this
// thread (the engine runs on without viewer connections).
void rtc_runtime_thread(RtcHostContext ctx);

}  // namespace corvel

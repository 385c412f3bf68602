#include "viewer/rtc_runtime_thread.h"

#include "core/settings.h"
#include "core/thread_stop.h"
#include "viewer/peer/rtc_runtime.h"
#include "viewer/signaling/signaling_session.h"

namespace corvel {
void rtc_runtime_thread(RtcHostContext ctx) {
  auto runtime = RtcRuntime::create();
  if (!runtime) stop_thread("webrtc runtime", runtime.error().message);
  (*runtime)->make_current();

  SignalingSetup setup{
      .url = signaling_url(),
      .trust = TlsTrust{.extra_ca_file = extra_ca_file()},
      .build_peer = build_peer_connection,
      .timing = PRODUCTION_SIGNALING_TIMING,
      .lines = printed_lines(),
  };
  // One strand: a session and its tasks never run at the same time.
  asio::co_spawn(asio::make_strand((*runtime)->io()),
                 signaling_reconnect_loop(std::move(ctx), std::move(setup)), asio::detached);
  (*runtime)->run();
}

}  // namespace corvel

#include "viewer/rtc_runtime_thread.h"

#include "core/settings.h"
#include "viewer/signaling/signaling_session.h"

namespace corvel {

void rtc_runtime_thread(RtcRuntime& runtime, RtcHostContext ctx, PeerBuilder build_peer) {
  SignalingSetup setup{
      .url = signaling_url(),
      .trust = TlsTrust{.extra_ca_file = extra_ca_file()},
      .build_peer = std::move(build_peer),
      .timing = PRODUCTION_SIGNALING_TIMING,
      .lines = printed_lines(),
  };
  // One strand: a session and its tasks never run at the same time.
  asio::co_spawn(asio::make_strand(runtime.io()), signaling_reconnect_loop(std::move(ctx), std::move(setup)),
                 asio::detached);
  runtime.run();
}

}  // namespace corvel

#include "viewer/channels/ctrl_channel.h"

#include "viewer/peer/viewer_tasks.h"

namespace corvel {

ChannelHandlers ctrl_channel_handlers(const ChannelEnv& env) {
  return ChannelHandlers{
      // On the strand: the message handler that sets `authenticated` sends
      // "auth ok" before the reports can start.
      .open =
          [env](DataChannelPtr channel) {
            run_ctrl_reports(env.strand, env.viewer, env.host, env.timing, std::move(channel), env.end);
          },
      .message =
          [env](DataChannelPtr channel, std::string bytes) {
            if (channel->gone()) return;
            const std::shared_ptr<CtrlPort> port = env.connection.lock();
            if (!port) return;
            handle_ctrl_message(
                bytes, CtrlContext{*env.viewer, env.host, *port, env.auth_gate, env.parse_input_line});
          },
  };
}

}  // namespace corvel

// Handling of the "ctrl" channel's messages for one viewer, without the stack:
// the connection is reached through CtrlPort.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/input_event.h"
#include "core/shared_state.h"
#include "viewer/peer/viewer_auth.h"
#include "viewer/peer/viewer_state.h"

namespace corvel {

class CtrlPort {
 public:
  virtual ~CtrlPort() = default;
  // Sends one text message on "ctrl"; false when it could not be sent.
  virtual bool send_text(std::string_view text) = 0;
  // The connection's current local description, none without one.
  virtual std::optional<std::string> local_description_sdp() = 0;
  // Closes the connection (failures are ignored): its channels refuse sends
  // at once; the slow rest may finish later on threads of its own. Callable
  // from any thread, any number of times.
  virtual void close() = 0;
};

using InputLineParser = std::function<std::optional<InputEvent>(std::string_view)>;

struct CtrlContext {
  ViewerState& viewer;
  const RtcHostContext& host;
  CtrlPort& port;
  const AuthGateOps& gate;
  const InputLineParser& parse_input_line;
};

// One message received on "ctrl"; its lines are handled in order.
void handle_ctrl_message(std::string_view message, const CtrlContext& ctx);

// The answer check of one "auth " line.
void check_auth_answer(std::string_view answer, const CtrlContext& ctx);

}  // namespace corvel

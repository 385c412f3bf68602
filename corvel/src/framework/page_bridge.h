// What the page's bridge script posts, and the framework's own answers to a
// call that reaches no command.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvel::shell {

struct BridgeMessage {
  std::string name;
  std::string args_json;  // always a JSON object
};

// Reads {"cmd": name, "args": {...}}; "args" may be absent (no arguments).
Result<BridgeMessage> read_bridge_message(std::string_view text);

std::string unknown_command_error(std::string_view name);

}  // namespace corvel::shell

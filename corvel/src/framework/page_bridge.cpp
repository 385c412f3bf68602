#include "framework/page_bridge.h"

#include <nlohmann/json.hpp>

namespace corvel::shell {

Result<BridgeMessage> read_bridge_message(std::string_view text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return fail("invalid bridge message");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail("invalid bridge message");
  BridgeMessage out{cmd->get<std::string>(), "{}"};
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object()) {
      return fail("invalid args for command " + out.name + ": expected an object of named arguments");
    }
    out.args_json = args->dump();
  }
  return out;
}

std::string unknown_command_error(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace corvel::shell

#include "app/page_commands.h"

#include <nlohmann/json.hpp>

#include "commands/engine_commands.h"
#include "commands/qr_svg.h"
#include "engine/identity.h"
#include "framework/page_args.h"

namespace corvel::shell {
namespace {

using Answer = std::function<void(Result<std::string>)>;

constexpr const char* JSON_NULL = "null";

std::string json_bool(bool value) { return value ? "true" : "false"; }

template <class T>
Result<std::string> as_answer(const Result<T>& result, const std::function<std::string(const T&)>& to_json) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

Result<std::string> null_answer(const Result<void>& result) {
  if (!result) return std::unexpected(result.error());
  return std::string(JSON_NULL);
}

using EngineCommand = asio::awaitable<Result<Identity>> (*)(AppState&, ShellRuntime&, StartAtLogin&);

void spawn_engine_command(CommandServices& services, EngineCommand command, Answer answer) {
  services.engine_commands.spawn([&services, command, answer = std::move(answer)]() -> asio::awaitable<void> {
    auto identity = co_await command(services.state, services.runtime, services.login);
    answer(as_answer<Identity>(identity, identity_json));
  });
}

Result<bool> set_autostart(StartAtLogin& login, bool on) {
  auto changed = on ? login.enable() : login.disable();
  if (!changed) return std::unexpected(changed.error());
  return login.is_enabled().value_or(on);
}

// The synchronous commands: their arguments, then the command itself.
Result<std::string> run_copy_text(CommandServices& services, const PageCall& call) {
  auto text = string_arg(call, "text");
  if (!text) return std::unexpected(text.error());
  return null_answer(copy_text(services.clipboard, *text, services.sleep));
}

Result<std::string> run_open_link(CommandServices& services, const PageCall& call) {
  auto url = string_arg(call, "url");
  if (!url) return std::unexpected(url.error());
  return null_answer(open_link(*url, services.open_browser));
}

Result<std::string> run_qr_svg(const PageCall& call) {
  auto text = string_arg(call, "text");
  if (!text) return std::unexpected(text.error());
  return as_answer<std::string>(qr_svg(*text),
                                [](const std::string& svg) { return nlohmann::json(svg).dump(); });
}

Result<std::string> run_set_autostart(CommandServices& services, const PageCall& call) {
  auto on = bool_arg(call, "on");
  if (!on) return std::unexpected(on.error());
  return as_answer<bool>(set_autostart(services.login, *on), json_bool);
}

}  // namespace

bool dispatch_command(CommandServices& services, PageCall& call) {
  const std::string& name = call.name;
  if (name == "boot") {
    spawn_engine_command(services, &boot, call.answer);
  } else if (name == "rotate") {
    spawn_engine_command(services, &rotate, call.answer);
  } else if (name == "copy_text") {
    call.answer(run_copy_text(services, call));
  } else if (name == "open_link") {
    call.answer(run_open_link(services, call));
  } else if (name == "qr_svg") {
    call.answer(run_qr_svg(call));
  } else if (name == "set_autostart") {
    call.answer(run_set_autostart(services, call));
  } else if (name == "is_connected") {
    call.answer(json_bool(services.state.connected->load()));
  } else {
    return false;
  }
  return true;
}

}  // namespace corvel::shell

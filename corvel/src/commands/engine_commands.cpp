#include "commands/engine_commands.h"

#include "engine/supervisor.h"

namespace corvel::shell {

asio::awaitable<Result<Identity>> boot(AppState& state, ShellRuntime& runtime, StartAtLogin& login) {
  // Named first: GCC 12 cannot copy a braced list into a coroutine's frame.
  std::vector<std::string> args = {PRINT_IDENTITY_SWITCH};
  auto output = co_await run_engine(runtime, state, std::move(args));
  if (!output) co_return std::unexpected(output.error());
  auto identity = parse_identity(*output);
  if (!identity) co_return std::unexpected(identity.error());
  if (auto started = start_engine(state); !started) co_return std::unexpected(started.error());
  // The page shows the shell's own view of the login entry, not the engine's.
  auto enabled = login.is_enabled();
  identity->autostart = enabled.value_or(false);
  co_return identity;
}

asio::awaitable<Result<Identity>> rotate(AppState& state, ShellRuntime& runtime, StartAtLogin& login) {
  if (std::shared_ptr<Child> old = state.engine.take()) {
    (void)old->terminate();
    // The next engine would meet the old one's single-instance lock and
    // leave at once: wait (bounded, off the workers) until it is gone.
    std::function<Result<bool>()> wait = [old]() -> Result<bool> {
      return old->wait_for_exit(ENGINE_EXIT_WAIT_MS);
    };
    (void)co_await runtime.run_blocking<bool>(std::move(wait));
  }
  std::vector<std::string> args = {ROTATE_PASSWORD_SWITCH};
  auto rotated = co_await run_engine(runtime, state, std::move(args));
  if (!rotated) co_return std::unexpected(rotated.error());
  co_return co_await boot(state, runtime, login);
}

}  // namespace corvel::shell

// The two page commands that run the engine: boot and rotate.
#pragma once

#include "common/error.h"
#include "engine/app_state.h"
#include "engine/identity.h"
#include "engine/runtime.h"
#include "platform/start_at_login.h"

namespace corvel::shell {

inline constexpr const char* PRINT_IDENTITY_SWITCH = "--print-identity";
inline constexpr const char* ROTATE_PASSWORD_SWITCH = "--rotate-password";

// Reads the identity from a one-shot run, makes sure the long-running engine
// runs, and answers the identity with the shell's own start-at-login state.
asio::awaitable<Result<Identity>> boot(AppState& state, ShellRuntime& runtime, StartAtLogin& login);

// Ends the held engine, draws a new password with a one-shot run, then boots.
asio::awaitable<Result<Identity>> rotate(AppState& state, ShellRuntime& runtime, StartAtLogin& login);

}  // namespace corvel::shell

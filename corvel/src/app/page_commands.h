// The page's seven commands, reached through the framework's bridge.
#pragma once

#include "commands/copy_text.h"
#include "commands/open_link.h"
#include "engine/app_state.h"
#include "engine/runtime.h"
#include "engine/serial_tasks.h"
#include "framework/shell_app.h"
#include "platform/clipboard_writer.h"
#include "platform/start_at_login.h"

namespace corvel::shell {

// What the commands act on; owned by the start-up, outliving every call.
struct CommandServices {
  AppState& state;
  ShellRuntime& runtime;
  StartAtLogin& login;
  ClipboardWriter& clipboard;
  BrowserOpener open_browser;
  Sleeper sleep;
  // boot and rotate, one at a time in the order the page asked: each answer
  // then holds the password of the engine that runs after it, and the last
  // one the page gets is the running engine's.
  SerialTasks engine_commands{runtime};
};

// Handles a call of one of the seven commands (exact names) and answers it
// exactly once: boot and rotate later from the runtime, the others before
// this returns. False for any other name.
bool dispatch_command(CommandServices& services, PageCall& call);

}  // namespace corvel::shell

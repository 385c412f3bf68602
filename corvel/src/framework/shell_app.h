// The web-view application: window "main" showing the embedded page, whose
// global bridge hands every invoke(name, args) to the shell's command handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/error.h"

namespace corvel::shell {

struct PageCall {  // one call of the page's invoke(name, args)
  std::string name;
  std::string args_json;  // the JSON object of named arguments, as text
  // Answers exactly once, from any thread (the framework moves it to the event-loop
  // thread): a JSON text resolves the page's promise, an error text rejects it.
  // A call dropped without an answer is rejected with the framework's own text.
  std::function<void(Result<std::string>)> answer;
};

// False when the name is no command: the framework answers its unknown-command error.
using CommandHandler = std::function<bool(PageCall&)>;

struct ShellAppHooks {
  CommandHandler dispatch;
  std::function<void()> on_exit_requested;  // before the application ends
};

class ShellApp {  // GTK/WebKitGTK on the main thread
 public:
  // Initialises GTK on the calling thread (which becomes the event loop's), builds
  // the application context on a thread with an 8 MiB stack, then the window
  // "main" and its web view; the window is shown unless start_hidden.
  static Result<std::unique_ptr<ShellApp>> create(ShellAppHooks hooks, bool start_hidden);
  virtual ~ShellApp() = default;

  virtual void show_main_window() = 0;  // show, unminimise, focus (event-loop thread)
  virtual void hide_main_window() = 0;  // event-loop thread
  // Runs the event loop until quit() (or SIGTERM/SIGINT, an exit request with
  // code 0); answers the exit code.
  virtual int run() = 0;
  // Exit request: on_exit_requested runs, then the window goes and run() returns.
  // From any thread.
  virtual void quit(int exit_code) = 0;
  virtual void post(std::function<void()> task) = 0;  // runs on the event-loop thread
};

}  // namespace corvel::shell

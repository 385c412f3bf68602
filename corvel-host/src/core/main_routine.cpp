#include "core/main_routine.h"

#include <chrono>
#include <thread>

#include "core/desktop_input_setup.h"
#include "core/displays.h"
#include "core/identity.h"
#include "core/logger.h"
#include "core/oneshot.h"
#include "core/output.h"
#include "core/primary_display_size.h"
#include "core/shared_state.h"
#include "core/thread_stop.h"
#include "platform/console.h"
#include "platform/instance_lock.h"

namespace corvel {
namespace {

constexpr const char* SINGLE_INSTANCE_HOST = "127.0.0.1";
constexpr std::uint16_t SINGLE_INSTANCE_PORT = 48733;
constexpr auto SECOND_INSTANCE_PAUSE = std::chrono::milliseconds(1500);
constexpr auto IDLE_PERIOD = std::chrono::seconds(3600);

[[noreturn]] void sleep_forever() {
  while (true) std::this_thread::sleep_for(IDLE_PERIOD);
}

int long_running_engine(const std::vector<std::string>& args) {
  // The lock is held, never accepted on, until the routine returns.
  auto lock = ListenerLock::open(SINGLE_INSTANCE_HOST, SINGLE_INSTANCE_PORT);
  if (!lock) {
    print_line(ALREADY_RUNNING_LINE);
    std::this_thread::sleep_for(SECOND_INSTANCE_PAUSE);
    return 0;
  }

  start_logger();
  if (!has_switch(args, "--console")) hide_console_window();
  print_line(STARTING_LINE);

  SharedState state = make_shared_state(load_config());
  state.shared_config->with([](Config& config) {
    for (const std::string& line : pairing_banner(config)) print_line(line);
  });

  // Step 13: the primary display's size, fixed for the run.
  DisplaySize primary = primary_display_size();
  state.primary_width = primary.width;
  state.primary_height = primary.height;

  // Steps 14 to 17: the display list, the cursor tracker and the injector.
  install_display_list(state, load_display_list());
  if (auto started = start_cursor_tracker(state); !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }
  if (auto started = start_input_injector(state); !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }

  state.clip_echo = std::make_shared<ClipEchoState>();

  if (has_switch(args, "--no-tray")) sleep_forever();
  sleep_forever();
}

}  // namespace

int engine_main(int argc, char** argv) {
  setup_output();
  std::vector<std::string> args(argv, argv + argc);
  return run_main_routine([&] {
    if (auto code = run_one_shot(args)) return *code;
    return long_running_engine(args);
  });
}

}  // namespace corvel

#include "main_routine.h"

#include <chrono>
#include <thread>

#include "common/program_arguments.h"
#include "core/authgate.h"
#include "core/autostart.h"
#include "core/clipboard.h"
#include "core/desktop_input_setup.h"
#include "core/displays.h"
#include "core/engine_exit.h"
#include "core/engine_tray.h"
#include "core/identity.h"
#include "core/input_protocol.h"
#include "core/logger.h"
#include "core/oneshot.h"
#include "core/output.h"
#include "core/primary_display_size.h"
#include "core/shared_state.h"
#include "core/thread_stop.h"
#include "http/local_http_start.h"
#include "media/encoder_thread.h"
#include "media/opus_encode_thread.h"
#include "media/wasapi_loopback_thread.h"
#include "platform/console.h"
#include "platform/displays.h"
#include "platform/instance_lock.h"
#include "platform/open_file_limit.h"
#include "platform/termination.h"
#include "viewer/peer/peer_builder.h"
#include "viewer/peer/rtc_runtime.h"
#include "viewer/rtc_runtime_thread.h"
#include "viewer/signaling/signaling_messages.h"

namespace corvel {
namespace {

constexpr const char* SINGLE_INSTANCE_HOST = "127.0.0.1";
constexpr std::uint16_t SINGLE_INSTANCE_PORT = 48733;
constexpr auto SECOND_INSTANCE_PAUSE = std::chrono::milliseconds(1500);
// The WebRTC side's threads: the workers (the runtime thread among them)
// serve the signaling session and every connection; blocking calls (the
// clipboard's) and the connections' closes have threads of their own, so
// neither holds a worker.
constexpr std::size_t RTC_WORKER_THREADS = 4;
constexpr std::size_t RTC_BLOCKING_THREADS = 2;
constexpr std::size_t PEER_CLOSE_THREADS = 2;

TrayActions engine_tray_actions() {
  return TrayActions{
      .format_display_id = [](std::string_view id) { return format_display_id(id); },
      .connect_link = [](std::string_view id) { return connect_link(std::string(id)); },
      .rotate_password = [](SharedConfig& c) { rotate_password(c); },
      .autostart_enabled = [] { return autostart_enabled(); },
      .update_run_value = [](bool on) { return update_run_value(on); },
      .copy_text = [](std::string_view text) { clipboard_copy_unrecorded(text); },
  };
}

// What peer connections get from the rest of the engine: the runtime's
// threads, the lockout gate, the input parser and the candidate trickle.
PeerDeps peer_deps(RtcRuntime& runtime) {
  return PeerDeps{
      .executor = runtime.io().get_executor(),
      .blocking = runtime.blocking_executor(),
      .closing = runtime.close_executor(),
      .auth_gate = {.is_locked = auth_is_locked,
                    .record_failure = auth_record_failure,
                    .count_wrong_answer = auth_count_wrong_answer,
                    .reset = auth_reset},
      .parse_input_line = [](std::string_view line) { return parse_input_line(line); },
      .trickle_local_candidate =
          [](std::optional<std::string> candidate, SignalOutboxHandle outbox) {
            trickle_local_candidate(std::move(candidate), outbox);
          },
      .timing = PeerTiming{},
  };
}

// Starts the viewer side: the runtime thread owns the runtime and runs
// signaling on it for ever. Gives the WebRTC stack's preparation; nothing
// when the runtime cannot be built (the engine runs on without viewers).
std::shared_future<void> start_viewer_side(const SharedState& state) {
  auto created = RtcRuntime::create({.workers = RTC_WORKER_THREADS,
                                     .blocking_threads = RTC_BLOCKING_THREADS,
                                     .close_threads = PEER_CLOSE_THREADS});
  if (!created) {
    print_error_line("webrtc runtime: " + created.error().message);
    return {};
  }
  std::shared_ptr<RtcRuntime> runtime = std::move(*created);
  PeerDeps deps = peer_deps(*runtime);
  // Off the start-up path, before any viewer comes.
  std::shared_future<void> prepared = prepare_webrtc_stack_on(deps.executor);
  if (auto started = spawn_thread(
          "rtc-runtime",
          [runtime, ctx = make_rtc_host_context(state), build = peer_builder(std::move(deps))]() mutable {
            rtc_runtime_thread(*runtime, std::move(ctx), std::move(build));
          });
      !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }
  return prepared;
}

int long_running_engine(const std::vector<std::string>& args) {
  // The lock is held, never accepted on, until the routine returns.
  auto lock = ListenerLock::open(SINGLE_INSTANCE_HOST, SINGLE_INSTANCE_PORT);
  if (!lock) {
    print_line(ALREADY_RUNNING_LINE);
    std::this_thread::sleep_for(SECOND_INSTANCE_PAUSE);
    return 0;
  }

  // A termination signal ends the engine the way the tray's Quit does. The
  // watch comes before any other thread, so the signal reaches only it.
  auto exit = std::make_shared<ExitRequest>();
  if (auto watched = watch_termination_requests([exit] { exit->request(); }); !watched) {
    stop_thread("failed to spawn thread", watched.error().message);
  }

  start_logger();
  // Descriptors are spent on viewers and local connections; the server's own
  // bounds, not a low default, decide how many.
  if (auto raised = raise_open_file_limit(); !raised) {
    print_error_line("open-file limit not raised: " + raised.error().message);
  }
  if (!has_switch(args, "--console")) hide_console_window();
  print_line(STARTING_LINE);

  SharedState state = make_shared_state(load_config());
  state.shared_config->with([](Config& config) {
    for (const std::string& line : pairing_banner(config)) print_line(line);
  });

  // System sound: loopback capture and its Opus encoder (each stops the
  // process when its thread cannot start).
  spawn_wasapi_loopback_thread(state.audio_wanted, state.pcm_queue);
  spawn_opus_encode_thread(state.pcm_queue, state.opus_queue);

  // The primary display's size is fixed for the run.
  DisplaySize primary = primary_display_size();
  state.primary_width = primary.width;
  state.primary_height = primary.height;

  // The display list, then the threads that follow the pointer and apply input.
  install_display_list(state, load_display_list());
  if (auto started = start_cursor_tracker(state); !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }
  if (auto started = start_input_injector(state); !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }

  // The encoder thread starts the capture thread itself.
  if (auto started = spawn_thread("encoder",
                                  [s = state] {
                                    encoder_thread(s.jpeg_latest, s.encoded_video, s.keyframe_request,
                                                   s.jpeg_wanted, s.selected_display, s.target_bitrate);
                                  });
      !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }

  state.clip_echo = std::make_shared<ClipEchoState>();

  const std::shared_future<void> webrtc_stack_prepared = start_viewer_side(state);

  // The local viewer server; without it there is no tray, whatever the switches.
  auto http_server = bind_local_http_server(LOCAL_HTTP_PORT);
  if (!http_server) {
    print_error_line(http_server.error().message);
    exit->wait();
    return 0;
  }
  print_line(running_line());
  // Serves until the process ends: the exit path ends the process without
  // unwinding, so the server's threads are never joined under a request.
  static std::unique_ptr<LocalHttpServer> server_for_the_run;
  server_for_the_run = std::move(*http_server);
  if (auto started = server_for_the_run->start(local_server_context(state), HTTP_WORKER_COUNT); !started) {
    stop_thread("failed to spawn thread", started.error().message);
  }

  // Without a tray the main thread has nothing more to do until the end.
  if (has_switch(args, "--no-tray")) {
    exit->wait();
    return 0;
  }

  // The tray and the message loop run until its Quit item or a signal. GTK
  // starts only once the WebRTC stack's own start-up is over (both change
  // GObject's value-conversion table, which is not safe from two threads).
  if (webrtc_stack_prepared.valid()) webrtc_stack_prepared.wait();
  run_engine_tray(*state.shared_config, engine_tray_actions(), *exit);
  return 0;
}

}  // namespace

void engine_main(int argc, char** argv) {
  setup_output();
  const std::vector<std::string> args = program_arguments(argc, argv);
  end_process(run_main_routine([&] {
    if (auto code = run_one_shot(args)) return *code;
    return long_running_engine(args);
  }));
}

}  // namespace corvel

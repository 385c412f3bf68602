#include "media/audio_thread_env.h"

#include <thread>

#include "core/output.h"

namespace corvel {

AudioThreadEnv AudioThreadEnv::real(std::stop_token stop) {
  return AudioThreadEnv{
      .now = [] { return std::chrono::steady_clock::now(); },
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      .print_out = [](std::string_view line) { print_line(line); },
      .print_err = [](std::string_view line) { print_error_line(line); },
      .stop = std::move(stop),
  };
}

void audio_pause(const AudioThreadEnv& env, std::chrono::milliseconds duration) {
  if (env.stop.stop_requested()) throw AudioThreadStopped{};
  env.sleep(duration);
  if (env.stop.stop_requested()) throw AudioThreadStopped{};
}

}  // namespace corvel

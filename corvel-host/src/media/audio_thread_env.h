// What the audio threads take from the outside world: time, sleeping, output
// lines and, for tests, a way to end them.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

namespace corvel {

struct AudioThreadEnv {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(std::string_view)> print_out;
  std::function<void(std::string_view)> print_err;
  std::stop_token stop;  // the engine never asks its audio threads to stop

  // The steady clock, real sleeps, print_line / print_error_line.
  static AudioThreadEnv real(std::stop_token stop = {});
};

// Sleeps; leaves the thread's loop (by AudioThreadStopped) once a stop is asked.
void audio_pause(const AudioThreadEnv& env, std::chrono::milliseconds duration);

struct AudioThreadStopped {};

}  // namespace corvel

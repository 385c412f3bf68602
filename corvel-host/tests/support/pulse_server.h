// A private PulseAudio daemon for one test: a null sink "test_sink" (48 kHz
// stereo) as the default sink, on a socket of its own. Constructing it points
// PULSE_SERVER of this process at it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "test/temp_folder.h"

struct pa_simple;

namespace corvel::test {

class PulseServer {
 public:
  PulseServer();
  const std::string& server() const { return server_; }  // "unix:<folder>/native"
  // Ends the daemon at once, as a crash would.
  void kill();
  // A new daemon on the same socket.
  void restart();
  CommandResult pactl(const std::vector<std::string>& args) const;

 private:
  void start();
  TempFolder dir_;
  std::string socket_;
  std::string server_;
  std::unique_ptr<ChildProcess> daemon_;
};

// Plays interleaved 48 kHz stereo floats into a sink with a short buffer.
class PulsePlayer {
 public:
  PulsePlayer(const std::string& server, const std::string& sink, unsigned buffer_ms = 20);
  ~PulsePlayer();
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;
  // Blocks until the server has taken the samples.
  void write(std::span<const float> samples);

 private:
  pa_simple* stream_ = nullptr;
};

// `frames` stereo frames of a sine of `hz` at 48 kHz, starting at frame `first`.
std::vector<float> sine_frames(double hz, float amplitude, std::size_t frames, std::size_t first = 0);

}  // namespace corvel::test

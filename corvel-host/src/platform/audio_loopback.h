// Loopback recording of what the default audio output device plays.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/audio_format.h"
#include "platform/error.h"

namespace corvel {

struct LoopbackDevice {
  std::optional<std::string> id;  // none when the identifier could not be read
  MixFormat mix;
};

// One packet of captured frames, valid until release_buffer.
struct LoopbackPacket {
  std::span<const std::uint8_t> data;  // frames × block_align bytes; empty data() when absent
  std::uint32_t frames = 0;
  bool discontinuity = false;  // frames were lost before this packet
  bool silent = false;  // the packet is silence whatever its data
  std::uint64_t device_position = 0;  // device frame number of the packet's first frame
};

// One open of the default output device. Every error carries the system
// error's debug text; all are temporary: release the client and open a new one.
class AudioLoopbackClient {
 public:
  static std::unique_ptr<AudioLoopbackClient> create();
  virtual ~AudioLoopbackClient() = default;

  // Finds the default output device: its identifier and mix format. Error: no audio service or device.
  virtual Result<LoopbackDevice> activate_default_device() = 0;
  // Prepares the shared loopback stream in the mix format, not yet started. Error: device refused.
  virtual Result<void> initialize() = 0;
  // The current default output device's identifier, none when unreadable. Error: the audio service is gone.
  virtual Result<std::optional<std::string>> default_device_id() = 0;
  // Starts capture. Error: the stream is broken.
  virtual Result<void> start() = 0;
  // Stops capture and drops what is buffered; a failure is ignored by design.
  virtual void stop() = 0;
  // Frames in the next packet, 0 when none is ready; never blocks. Error: the stream is broken.
  virtual Result<std::uint32_t> next_packet_size() = 0;
  // The next packet. Error: the stream is broken.
  virtual Result<LoopbackPacket> get_buffer() = 0;
  // Gives the packet of get_buffer back. Error: the stream is broken.
  virtual Result<void> release_buffer(std::uint32_t frames) = 0;
};

}  // namespace corvel

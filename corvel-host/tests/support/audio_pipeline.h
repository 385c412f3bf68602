// Both audio threads (loopback capture and Opus encoding) on the platform's
// real loopback client, with their output lines captured; stopped when the
// object ends.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handover/opus_packet_queue.h"
#include "handover/pcm_chunk_queue.h"
#include "media/audio_thread_env.h"

struct OpusDecoder;

namespace corvel::test {

struct TimedLine {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

using Packet = std::vector<std::uint8_t>;

class AudioPipeline {
 public:
  explicit AudioPipeline(bool audio_wanted = true);
  ~AudioPipeline();

  void set_wanted(bool wanted) { wanted_->store(wanted); }
  // Packets pushed since the last call, oldest first; the Opus queue keeps
  // only its newest, so after a long pause the oldest are missing.
  std::vector<Packet> new_packets();
  // Adds new packets to `packets` until `enough` says so or `timeout` passes.
  void collect(const std::function<bool()>& enough, std::chrono::steady_clock::duration timeout);
  std::vector<TimedLine> out_lines();
  std::vector<TimedLine> err_lines();
  pthread_t capture_thread() { return capture_.native_handle(); }
  pthread_t encode_thread() { return encode_.native_handle(); }

  std::vector<Packet> packets;
  // Per entry of `packets`: how many packets collect() missed just before it
  // (it came too late for the Opus queue), so the numbers there jump by that.
  std::vector<std::uint64_t> missed_before;

 private:
  AudioThreadEnv env_for(std::stop_token stop);

  std::shared_ptr<std::atomic<bool>> wanted_;
  std::shared_ptr<PcmChunkQueue> pcm_ = std::make_shared<PcmChunkQueue>(8);
  std::shared_ptr<OpusPacketQueue> opus_ = std::make_shared<OpusPacketQueue>();
  std::uint64_t last_sequence_ = 0;
  std::uint64_t missed_ = 0;  // by the last new_packets()
  std::mutex mutex_;
  std::vector<TimedLine> out_;
  std::vector<TimedLine> err_;
  std::jthread capture_;
  std::jthread encode_;
};

// The chunk number of a packet's header.
std::uint32_t packet_chunk_number(const Packet& packet);

// Opus packets (header included) decoded in order, as interleaved stereo.
class PacketDecoder {
 public:
  PacketDecoder();
  ~PacketDecoder();
  PacketDecoder(const PacketDecoder&) = delete;
  PacketDecoder& operator=(const PacketDecoder&) = delete;
  std::vector<float> decode(const Packet& packet);

 private:
  ::OpusDecoder* decoder_ = nullptr;
};

}  // namespace corvel::test

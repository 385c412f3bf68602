// The "opus-encode" thread: 20 ms PCM chunks in, headed Opus packets out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "handover/opus_packet_queue.h"
#include "handover/pcm_chunk_queue.h"
#include "media/audio_thread_env.h"
#include "platform/error.h"

struct OpusEncoder;

namespace corvel {

// libopus at 48 kHz stereo with the engine's settings; owns the encoder.
class OpusChunkEncoder {
 public:
  static Result<OpusChunkEncoder> create();
  OpusChunkEncoder(OpusChunkEncoder&& other) noexcept;
  OpusChunkEncoder& operator=(OpusChunkEncoder&&) = delete;
  ~OpusChunkEncoder();

  // One 20 ms chunk as an Opus packet; empty when encoding failed.
  std::span<const std::uint8_t> encode(std::span<const float> chunk);

 private:
  explicit OpusChunkEncoder(::OpusEncoder* encoder);
  ::OpusEncoder* encoder_;
  std::vector<std::uint8_t> output_;
};

// Starts the thread and drops its handle; stops the caller when it cannot start.
void spawn_opus_encode_thread(std::shared_ptr<PcmChunkQueue> pcm_queue,
                              std::shared_ptr<OpusPacketQueue> opus_queue);

// The thread body; never returns (stops with "opus encoder" when libopus refuses).
void opus_encode_thread(std::shared_ptr<PcmChunkQueue> pcm_queue,
                        std::shared_ptr<OpusPacketQueue> opus_queue);

// The thread's loop with its sleeping and output passed in; returns only once `env.stop` is asked.
void run_opus_encode(PcmChunkQueue& pcm_queue, OpusPacketQueue& opus_queue, const AudioThreadEnv& env);

}  // namespace corvel

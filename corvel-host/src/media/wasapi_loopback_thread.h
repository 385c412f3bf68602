// The "wasapi-loopback" thread: records what the computer plays while some
// viewer wants sound, as 20 ms chunks of 48 kHz stereo floats.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "handover/pcm_chunk_queue.h"
#include "media/audio_thread_env.h"
#include "platform/audio_loopback.h"

namespace corvel {

using LoopbackClientFactory = std::function<std::unique_ptr<AudioLoopbackClient>()>;

// The thread body; never returns.
void wasapi_loopback_thread(std::shared_ptr<std::atomic<bool>> audio_wanted,
                            std::shared_ptr<PcmChunkQueue> pcm_queue);

// Starts the thread and drops its handle; stops the caller when it cannot start.
void spawn_wasapi_loopback_thread(std::shared_ptr<std::atomic<bool>> audio_wanted,
                                  std::shared_ptr<PcmChunkQueue> pcm_queue);

// The thread's loop with its clients, clock and output passed in; returns only
// once `env.stop` is asked.
void run_loopback_capture(std::shared_ptr<std::atomic<bool>> audio_wanted,
                          std::shared_ptr<PcmChunkQueue> pcm_queue, LoopbackClientFactory make_client,
                          const AudioThreadEnv& env);

// Whole 20 ms chunks between the expected and the actual device position.
std::uint64_t missed_chunks(std::uint64_t position, std::uint64_t expected, std::uint32_t sample_rate);

}  // namespace corvel

// The "audio" channel: after authentication, the viewer's sender forwards
// the shared Opus packets, one per message, while some viewer wants sound.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "async/paced_task.h"
#include "handover/opus_packet_queue.h"
#include "viewer/channels/channel_env.h"

namespace corvel {

inline constexpr std::uint64_t AUDIO_BACKLOG_BYTES = 96'000;
inline constexpr std::size_t AUDIO_BACKLOG_KEEP = 3;
inline constexpr std::chrono::milliseconds AUDIO_POLL_INTERVAL{5};
inline constexpr std::chrono::milliseconds AUDIO_IDLE_INTERVAL{60};

// The per-viewer sender loop, one pass at a time.
class AudioSendTask {
 public:
  AudioSendTask(std::shared_ptr<std::atomic<bool>> audio_wanted, std::shared_ptr<OpusPacketQueue> opus_queue,
                DataChannelPtr channel);
  // One pass; ends when the connection is gone or a send failed.
  TaskPause pass();

 private:
  std::shared_ptr<std::atomic<bool>> audio_wanted_;
  std::shared_ptr<OpusPacketQueue> opus_queue_;
  DataChannelPtr channel_;
  std::uint64_t last_sequence_ = 0;  // the queue's sequence as last seen
  std::uint64_t sent_up_to_ = 0;  // the newest packet number taken for sending
};

// Starts the sender as a detached task on `executor`.
void audio_send_task(boost::asio::any_io_executor executor, std::shared_ptr<std::atomic<bool>> audio_wanted,
                     std::shared_ptr<OpusPacketQueue> opus_queue, DataChannelPtr channel, ConnectionEnd end);

// The open handler: authenticated viewers only.
void audio_open_handler(const ChannelEnv& env, DataChannelPtr channel);

ChannelHandlers audio_channel_handlers(const ChannelEnv& env);

std::string audio_open_line();

}  // namespace corvel

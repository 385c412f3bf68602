#include "viewer/channels/audio_sender.h"

#include "core/output.h"
#include "viewer/peer/viewer_tasks.h"

namespace corvel {

AudioSendTask::AudioSendTask(std::shared_ptr<std::atomic<bool>> audio_wanted,
                             std::shared_ptr<OpusPacketQueue> opus_queue, DataChannelPtr channel)
    : audio_wanted_(std::move(audio_wanted)), opus_queue_(std::move(opus_queue)),
      channel_(std::move(channel)) {}

TaskPause AudioSendTask::pass() {
  // Also while sound is off, the task ends with its connection.
  if (channel_->gone()) return std::nullopt;
  if (!audio_wanted_->load()) {
    // Packets not yet taken stay due: they go with the first batch once a
    // new packet arrives while sound is wanted.
    last_sequence_ = opus_queue_->sequence();
    return AUDIO_IDLE_INTERVAL;
  }
  if (opus_queue_->sequence() == last_sequence_) return AUDIO_POLL_INTERVAL;
  // Reading takes nothing out of the queue: the packets numbered above this
  // sender's position are its batch, whatever the other viewers' senders took.
  const OpusPacketQueue::Snapshot held = opus_queue_->copy();
  const std::uint64_t oldest = held.sequence - held.packets.size() + 1;  // number of the front packet
  auto first = held.packets.begin();
  if (sent_up_to_ >= oldest) first += static_cast<std::ptrdiff_t>(sent_up_to_ - oldest + 1);
  last_sequence_ = sent_up_to_ = held.sequence;
  if (first == held.packets.end()) return AUDIO_POLL_INTERVAL;

  if (channel_->buffered_amount() > AUDIO_BACKLOG_BYTES &&
      static_cast<std::size_t>(held.packets.end() - first) > AUDIO_BACKLOG_KEEP)
    first = held.packets.end() - AUDIO_BACKLOG_KEEP;
  for (auto it = first; it != held.packets.end(); ++it)
    if (!channel_->send_bytes(*it)) return std::nullopt;
  return std::chrono::milliseconds{0};
}

void audio_send_task(boost::asio::any_io_executor executor, std::shared_ptr<std::atomic<bool>> audio_wanted,
                     std::shared_ptr<OpusPacketQueue> opus_queue, DataChannelPtr channel, ConnectionEnd end) {
  auto task =
      std::make_shared<AudioSendTask>(std::move(audio_wanted), std::move(opus_queue), std::move(channel));
  run_paced(
      std::move(executor), [task] { return task->pass(); }, std::move(end));
}

void audio_open_handler(const ChannelEnv& env, DataChannelPtr channel) {
  wait_authenticated(
      env.executor, env.viewer, env.timing, guarded(env.end, [env, channel](bool authenticated) {
        if (!authenticated) return;
        print_line(audio_open_line());
        audio_send_task(env.executor, env.host.audio_wanted, env.host.opus_queue, channel, env.end);
      }));
}

ChannelHandlers audio_channel_handlers(const ChannelEnv& env) {
  return ChannelHandlers{
      .open = [env](DataChannelPtr channel) { audio_open_handler(env, std::move(channel)); },
      .message = {},
  };
}

std::string audio_open_line() { return "webrtc: audio channel open"; }

}  // namespace corvel

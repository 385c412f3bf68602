#include "viewer/channels/video_sender.h"

#include <algorithm>
#include <vector>

#include "codec/encoded_frame.h"
#include "core/output.h"
#include "viewer/channels/abr_loop.h"
#include "viewer/peer/viewer_tasks.h"

namespace corvel {

std::array<std::uint8_t, VideoChunkHeader::SIZE> VideoChunkHeader::bytes() const {
  return {static_cast<std::uint8_t>(frame_id & 0xFF),
          static_cast<std::uint8_t>(frame_id >> 8),
          static_cast<std::uint8_t>(chunk_index & 0xFF),
          static_cast<std::uint8_t>(chunk_index >> 8),
          static_cast<std::uint8_t>(chunk_count & 0xFF),
          static_cast<std::uint8_t>(chunk_count >> 8),
          flags,
          0};
}

bool send_chunked_frame(std::span<const std::uint8_t> frame, DataChannel& channel, std::uint16_t frame_id,
                        std::uint8_t flags) {
  const std::size_t chunks = (frame.size() + VIDEO_CHUNK_PAYLOAD - 1) / VIDEO_CHUNK_PAYLOAD;
  VideoChunkHeader header{frame_id, 0, static_cast<std::uint16_t>(chunks), flags};
  std::vector<std::uint8_t> message;
  message.reserve(VideoChunkHeader::SIZE + std::min(frame.size(), VIDEO_CHUNK_PAYLOAD));
  for (std::size_t offset = 0, i = 0; offset < frame.size(); offset += VIDEO_CHUNK_PAYLOAD, ++i) {
    const std::size_t n = std::min(VIDEO_CHUNK_PAYLOAD, frame.size() - offset);
    header.chunk_index = static_cast<std::uint16_t>(i);
    const auto head = header.bytes();
    message.assign(head.begin(), head.end());
    message.insert(message.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
                   frame.begin() + static_cast<std::ptrdiff_t>(offset + n));
    if (!channel.send_bytes(message)) return false;
  }
  return true;
}

VideoSendTask::VideoSendTask(VideoSources sources, DataChannelPtr channel)
    : sources_(std::move(sources)), channel_(std::move(channel)) {}

TaskPause VideoSendTask::pass() {
  // Also with nothing new to send, the task ends with its connection.
  if (channel_->gone()) return std::nullopt;
  return sources_.viewer->jpeg_mode.load() ? jpeg_pass() : stream_pass();
}

TaskPause VideoSendTask::jpeg_pass() {
  const Bytes image = sources_.jpeg_latest->copy();
  if (image.empty()) return JPEG_FRAME_INTERVAL;
  if (channel_->buffered_amount() >= SHED_DELTA_BYTES) {
    sources_.shed_counter->fetch_add(1);
    return JPEG_FRAME_INTERVAL;
  }
  ++frame_id_;
  if (!send_chunked_frame(image, *channel_, frame_id_, 1)) return std::nullopt;
  return JPEG_FRAME_INTERVAL;
}

TaskPause VideoSendTask::stream_pass() {
  // Look at the generation first: a frame is copied once, when it is new.
  if (sources_.encoded_video->generation() == last_generation_) return STREAM_POLL_INTERVAL;
  const EncodedVideoSlot::Snapshot frame = sources_.encoded_video->copy();
  if (frame.generation == last_generation_ || frame.data.empty()) return STREAM_POLL_INTERVAL;
  if (!frame.keyframe && !key_sent_) {
    // Published before this viewer's key frame: nothing for its decoder.
    last_generation_ = frame.generation;
    return STREAM_POLL_INTERVAL;
  }
  const std::uint64_t buffered = channel_->buffered_amount();
  const bool shed = frame.keyframe ? buffered > SHED_KEY_BYTES : buffered > SHED_DELTA_BYTES;
  last_generation_ = frame.generation;
  if (shed) {
    sources_.shed_counter->fetch_add(frame.keyframe ? 2 : 1);
    // Without a key frame every delta is dropped; the next one is asked for
    // now, not left to the encoder's periodic one.
    if (frame.keyframe && !key_sent_) sources_.keyframe_request->store(true);
    return SHED_BACKOFF;
  }
  ++frame_id_;
  if (!send_chunked_frame(frame.data, *channel_, frame_id_, frame.keyframe ? 1 : 0)) return std::nullopt;
  key_sent_ = key_sent_ || frame.keyframe;
  return std::chrono::milliseconds{0};
}

void video_send_task(boost::asio::any_io_executor executor, VideoSources sources, DataChannelPtr channel,
                     ConnectionEnd end) {
  std::shared_ptr<EncodedVideoSlot> slot = sources.encoded_video;
  std::weak_ptr<ViewerState> viewer = sources.viewer;
  auto task = std::make_shared<VideoSendTask>(std::move(sources), std::move(channel));
  // The sender lives exactly as long as its task.
  std::weak_ptr<const VideoSendTask> sender = task;
  TaskWake wake = run_paced(
      std::move(executor), [task] { return task->pass(); }, std::move(end));
  // A new frame goes out as soon as it is published, not at the next poll;
  // JPEG images keep their own pace, but an ended task's wake still leaves
  // the slot. Only looked at, never locked: a lock could be the sender's
  // last reference, and the sender would die on the encoder thread.
  slot->wake_on_publish([viewer = std::move(viewer), sender = std::move(sender), wake = std::move(wake)] {
    if (sender.expired()) return false;
    const std::shared_ptr<ViewerState> state = viewer.lock();
    if (state && state->jpeg_mode.load()) return true;
    return wake();
  });
}

void video_open_handler(const ChannelEnv& env, DataChannelPtr channel) {
  wait_authenticated(env.executor, env.viewer, env.timing,
                     guarded(env.end, [env, channel](bool authenticated) {
                       if (!authenticated) return;
                       print_line(video_open_line());
                       env.host.keyframe_request->store(true);
                       start_abr_controller(env.executor, channel, env.host, env.end);
                       video_send_task(env.executor,
                                       VideoSources{env.viewer, env.host.jpeg_latest, env.host.encoded_video,
                                                    env.host.shed_counter, env.host.keyframe_request},
                                       channel, env.end);
                     }));
}

ChannelHandlers video_channel_handlers(const ChannelEnv& env) {
  return ChannelHandlers{
      .open = [env](DataChannelPtr channel) { video_open_handler(env, std::move(channel)); },
      .message = {},
  };
}

std::string video_open_line() { return "webrtc: video channel open \xE2\x80\x94 streaming"; }

}  // namespace corvel

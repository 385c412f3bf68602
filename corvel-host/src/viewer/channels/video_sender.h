// The "video" channel: after authentication, a bitrate controller and the
// viewer's sender, which streams the shared H.264 frames or the shared JPEG
// image, each frame cut into chunks behind a VideoChunkHeader.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "async/paced_task.h"
#include "handover/encoded_video.h"
#include "viewer/channels/channel_env.h"

namespace corvel {

inline constexpr std::size_t VIDEO_CHUNK_PAYLOAD = 16'000;
inline constexpr std::uint64_t SHED_DELTA_BYTES = 600'000;
inline constexpr std::uint64_t SHED_KEY_BYTES = 1'200'000;
inline constexpr std::chrono::milliseconds JPEG_FRAME_INTERVAL{45};
inline constexpr std::chrono::milliseconds STREAM_POLL_INTERVAL{2};
inline constexpr std::chrono::milliseconds SHED_BACKOFF{3};

// The 8 bytes in front of every "video" message, little-endian.
struct VideoChunkHeader {
  std::uint16_t frame_id = 0;
  std::uint16_t chunk_index = 0;
  std::uint16_t chunk_count = 0;
  std::uint8_t flags = 0;  // 1: key frame or JPEG image

  static constexpr std::size_t SIZE = 8;
  std::array<std::uint8_t, SIZE> bytes() const;
};

// Sends `frame` as consecutive chunks; true when every chunk was accepted
// (an empty frame sends nothing), false at the first refused send.
bool send_chunked_frame(std::span<const std::uint8_t> frame, DataChannel& channel, std::uint16_t frame_id,
                        std::uint8_t flags);

// What one sender reads; shared with the encoder thread and the other viewers.
struct VideoSources {
  std::shared_ptr<ViewerState> viewer;  // its `jpeg_mode`
  std::shared_ptr<JpegLatest> jpeg_latest;
  std::shared_ptr<EncodedVideoSlot> encoded_video;
  std::shared_ptr<std::atomic<std::uint32_t>> shed_counter;
  std::shared_ptr<std::atomic<bool>> keyframe_request;  // set when this viewer's first key frame is shed
};

// The per-viewer sender loop, one pass at a time.
class VideoSendTask {
 public:
  VideoSendTask(VideoSources sources, DataChannelPtr channel);
  // One pass; ends when the connection is gone or a send failed.
  TaskPause pass();

 private:
  TaskPause jpeg_pass();
  TaskPause stream_pass();

  VideoSources sources_;
  DataChannelPtr channel_;
  std::uint64_t last_generation_ = 0;  // last sent or skipped
  std::uint16_t frame_id_ = 0;
  bool key_sent_ = false;  // a delta frame before it could not be decoded
};

// Starts the sender as a detached task on `executor`.
void video_send_task(boost::asio::any_io_executor executor, VideoSources sources, DataChannelPtr channel,
                     ConnectionEnd end);

// The open handler: authenticated viewers only.
void video_open_handler(const ChannelEnv& env, DataChannelPtr channel);

ChannelHandlers video_channel_handlers(const ChannelEnv& env);

std::string video_open_line();

}  // namespace corvel

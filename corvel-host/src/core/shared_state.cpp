#include "core/shared_state.h"

namespace corvel {

SharedState make_shared_state(Config config) {
  auto [tx, rx] = make_input_channel();
  return SharedState{
      .shared_config = std::make_shared<SharedConfig>(std::move(config)),
      .jpeg_latest = std::make_shared<JpegLatest>(),
      .encoded_video = std::make_shared<EncodedVideoSlot>(),
      .keyframe_request = std::make_shared<std::atomic<bool>>(false),
      .jpeg_wanted = std::make_shared<std::atomic<bool>>(false),
      .jpeg_viewer_count = std::make_shared<std::atomic<std::uint64_t>>(0),
      .cursor_pixel_pos = std::make_shared<std::atomic<std::uint64_t>>(0),
      .target_bitrate = std::make_shared<std::atomic<std::uint32_t>>(INITIAL_TARGET_BITRATE),
      .shed_counter = std::make_shared<std::atomic<std::uint32_t>>(0),
      .opus_queue = std::make_shared<OpusPacketQueue>(),
      .audio_wanted = std::make_shared<std::atomic<bool>>(false),
      .audio_listener_count = std::make_shared<std::atomic<std::uint64_t>>(0),
      .pcm_queue = std::make_shared<PcmChunkQueue>(8),
      .input_tx = tx,
      .input_rx = std::make_shared<InputReceiver>(std::move(rx)),
      .primary_width = 0,
      .primary_height = 0,
      .displays = std::make_shared<const std::vector<MonitorRect>>(1, DEFAULT_MONITOR),
      .selected_display = std::make_shared<std::atomic<std::size_t>>(0),
      .display_count = 1,
      .cursor_norm = std::make_shared<Locked<CursorNorm>>(),
      .cursor_demand = std::make_shared<CursorDemand>(),
      .clip_echo = std::make_shared<ClipEchoState>(),
  };
}

RtcHostContext make_rtc_host_context(const SharedState& s) {
  return RtcHostContext{
      .input_tx = s.input_tx,
      .jpeg_latest = s.jpeg_latest,
      .encoded_video = s.encoded_video,
      .keyframe_request = s.keyframe_request,
      .jpeg_wanted = s.jpeg_wanted,
      .jpeg_viewer_count = s.jpeg_viewer_count,
      .cursor_pixel_pos = s.cursor_pixel_pos,
      .cursor_demand = s.cursor_demand,
      .selected_display = s.selected_display,
      .target_bitrate = s.target_bitrate,
      .shed_counter = s.shed_counter,
      .clip_echo = s.clip_echo,
      .opus_queue = s.opus_queue,
      .audio_wanted = s.audio_wanted,
      .audio_listener_count = s.audio_listener_count,
      .shared_config = s.shared_config,
      .primary_width = s.primary_width,
      .primary_height = s.primary_height,
      .display_count = s.display_count,
  };
}

}  // namespace corvel

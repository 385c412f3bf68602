// The objects through which the engine's threads cooperate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/cursor_demand.h"
#include "core/input_channel.h"
#include "handover/clip_echo_state.h"
#include "handover/encoded_video.h"
#include "handover/locked.h"
#include "handover/opus_packet_queue.h"
#include "handover/pcm_chunk_queue.h"
#include "platform/monitor.h"

namespace corvel {

inline constexpr std::uint32_t INITIAL_TARGET_BITRATE = 2'500'000;

struct CursorNorm {
  float x = 0.5F;
  float y = 0.5F;
};

// The part of SharedState handed to the WebRTC runtime thread.
struct RtcHostContext {
  InputSender input_tx;
  std::shared_ptr<JpegLatest> jpeg_latest;
  std::shared_ptr<EncodedVideoSlot> encoded_video;
  std::shared_ptr<std::atomic<bool>> keyframe_request;
  std::shared_ptr<std::atomic<bool>> jpeg_wanted;
  std::shared_ptr<std::atomic<std::uint64_t>> jpeg_viewer_count;
  std::shared_ptr<std::atomic<std::uint64_t>> cursor_pixel_pos;
  std::shared_ptr<CursorDemand> cursor_demand;
  std::shared_ptr<std::atomic<std::size_t>> selected_display;
  std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate;
  std::shared_ptr<std::atomic<std::uint32_t>> shed_counter;
  std::shared_ptr<ClipEchoState> clip_echo;
  std::shared_ptr<OpusPacketQueue> opus_queue;
  std::shared_ptr<std::atomic<bool>> audio_wanted;
  std::shared_ptr<std::atomic<std::uint64_t>> audio_listener_count;
  std::shared_ptr<SharedConfig> shared_config;
  std::uint32_t primary_width = 0;
  std::uint32_t primary_height = 0;
  std::uint32_t display_count = 1;
};

struct SharedState {
  std::shared_ptr<SharedConfig> shared_config;
  std::shared_ptr<JpegLatest> jpeg_latest;
  std::shared_ptr<EncodedVideoSlot> encoded_video;
  std::shared_ptr<std::atomic<bool>> keyframe_request;
  std::shared_ptr<std::atomic<bool>> jpeg_wanted;
  std::shared_ptr<std::atomic<std::uint64_t>> jpeg_viewer_count;
  std::shared_ptr<std::atomic<std::uint64_t>> cursor_pixel_pos;
  std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate;
  std::shared_ptr<std::atomic<std::uint32_t>> shed_counter;
  std::shared_ptr<OpusPacketQueue> opus_queue;
  std::shared_ptr<std::atomic<bool>> audio_wanted;
  std::shared_ptr<std::atomic<std::uint64_t>> audio_listener_count;
  std::shared_ptr<PcmChunkQueue> pcm_queue;
  InputSender input_tx;
  std::shared_ptr<InputReceiver> input_rx;  // taken by the injector thread
  std::uint32_t primary_width = 0;
  std::uint32_t primary_height = 0;
  std::shared_ptr<const std::vector<MonitorRect>> displays;
  std::shared_ptr<std::atomic<std::size_t>> selected_display;
  std::uint32_t display_count = 1;
  std::shared_ptr<Locked<CursorNorm>> cursor_norm;
  // Readers of the two cursor outputs note their reads here.
  std::shared_ptr<CursorDemand> cursor_demand;
  std::shared_ptr<ClipEchoState> clip_echo;
};

// Every shared member with its initial value, in creation order.
SharedState make_shared_state(Config config);

RtcHostContext make_rtc_host_context(const SharedState& state);

}  // namespace corvel

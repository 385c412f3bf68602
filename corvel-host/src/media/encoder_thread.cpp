#include "media/encoder_thread.h"

#include <utility>

#include "core/output.h"
#include "core/thread_stop.h"
#include "media/capture_thread.h"
#include "media/sw_encoder.h"
#include "platform/hw_encoder.h"

namespace corvel {

void encoder_thread(std::shared_ptr<JpegLatest> jpeg_latest, std::shared_ptr<EncodedVideoSlot> encoded_video,
                    std::shared_ptr<std::atomic<bool>> keyframe_request,
                    std::shared_ptr<std::atomic<bool>> jpeg_wanted,
                    std::shared_ptr<std::atomic<std::size_t>> selected_display,
                    std::shared_ptr<std::atomic<std::uint32_t>> target_bitrate) {
  VideoPipelineEnvironment parts;
  parts.create_hw_encoder = []() -> Result<std::unique_ptr<VideoEncoder>> {
    auto encoder = HwEncoder::create(GPU_STREAM_WIDTH, GPU_STREAM_HEIGHT, GPU_START_FPS, GPU_START_BITRATE,
                                     [](std::string_view line) { print_error_line(line); });
    if (!encoder) return std::unexpected(encoder.error());
    return std::unique_ptr<VideoEncoder>(std::move(*encoder));
  };
  parts.create_sw_encoder = [] { return std::unique_ptr<VideoEncoder>(create_software_encoder()); };
  parts.start_capture = [](std::shared_ptr<std::atomic<std::size_t>> display,
                           std::shared_ptr<std::atomic<bool>> keyframe,
                           std::shared_ptr<CapturedFrameSlot> slot, std::uint32_t divisor) {
    auto started = spawn_thread("capture", [=] { capture_thread(display, keyframe, slot, divisor); });
    if (!started) stop_thread("failed to start the capture thread", started.error().message);
  };
  parts.now = [] { return std::chrono::steady_clock::now(); };

  EncoderShared shared{std::move(jpeg_latest), std::move(encoded_video),    std::move(keyframe_request),
                       std::move(jpeg_wanted), std::move(selected_display), std::move(target_bitrate)};
  EncoderLoop loop = start_video_pipeline(shared, parts);
  for (;;) loop.pass();
}

}  // namespace corvel

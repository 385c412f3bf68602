#include "media/opus_encode_thread.h"

#include <opus/opus.h>

#include <chrono>
#include <optional>
#include <utility>

#include "core/thread_stop.h"
#include "media/audio_lines.h"
#include "media/audio_packet_header.h"

namespace corvel {
namespace {

constexpr opus_int32 OPUS_RATE = 48'000;
constexpr int OPUS_CHANNELS = 2;
constexpr opus_int32 OPUS_BITRATE = 112'000;
constexpr opus_int32 OPUS_EXPECTED_LOSS_PERCENT = 10;
constexpr int OPUS_FRAME = 960;
constexpr std::size_t OPUS_OUTPUT_BYTES = 4000;

}  // namespace

Result<OpusChunkEncoder> OpusChunkEncoder::create() {
  int error = OPUS_OK;
  ::OpusEncoder* encoder = opus_encoder_create(OPUS_RATE, OPUS_CHANNELS, OPUS_APPLICATION_AUDIO, &error);
  if (encoder == nullptr || error != OPUS_OK) {
    if (encoder != nullptr) opus_encoder_destroy(encoder);
    return fail(opus_strerror(error));
  }
  // Their results are ignored: the encoder works with its defaults too.
  (void)opus_encoder_ctl(encoder, OPUS_SET_BITRATE(OPUS_BITRATE));
  (void)opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
  (void)opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(OPUS_EXPECTED_LOSS_PERCENT));
  return OpusChunkEncoder(encoder);
}

OpusChunkEncoder::OpusChunkEncoder(::OpusEncoder* encoder) : encoder_(encoder), output_(OPUS_OUTPUT_BYTES) {}

OpusChunkEncoder::OpusChunkEncoder(OpusChunkEncoder&& other) noexcept
    : encoder_(std::exchange(other.encoder_, nullptr)), output_(std::move(other.output_)) {}

OpusChunkEncoder::~OpusChunkEncoder() {
  if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
}

std::span<const std::uint8_t> OpusChunkEncoder::encode(std::span<const float> chunk) {
  if (chunk.size() < static_cast<std::size_t>(OPUS_FRAME * OPUS_CHANNELS)) return {};
  const opus_int32 bytes = opus_encode_float(encoder_, chunk.data(), OPUS_FRAME, output_.data(),
                                             static_cast<opus_int32>(output_.size()));
  if (bytes <= 0) return {};
  return std::span<const std::uint8_t>(output_.data(), static_cast<std::size_t>(bytes));
}

void run_opus_encode(PcmChunkQueue& pcm_queue, OpusPacketQueue& opus_queue, const AudioThreadEnv& env) {
  auto encoder = OpusChunkEncoder::create();
  if (!encoder) stop_thread("opus encoder", encoder.error().message);
  bool first_packet = true;
  for (;;) {
    // Waits for the next chunk instead of polling for it: an engine whose
    // viewers want no sound gets no chunks, and should not wake for them.
    std::optional<PcmChunk> chunk = pcm_queue.wait_pop(env.stop);
    if (!chunk) return;  // stopped
    const std::span<const std::uint8_t> opus = encoder->encode(chunk->samples);
    if (opus.empty()) continue;  // its number stays missing from the stream
    if (first_packet) {
      env.print_out(first_opus_packet_line(opus.size()));
      first_packet = false;
    }
    const auto header = audio_packet_header(chunk->seq);
    std::vector<std::uint8_t> packet;
    packet.reserve(header.size() + opus.size());
    packet.insert(packet.end(), header.begin(), header.end());
    packet.insert(packet.end(), opus.begin(), opus.end());
    opus_queue.push(std::move(packet));
  }
}

void opus_encode_thread(std::shared_ptr<PcmChunkQueue> pcm_queue,
                        std::shared_ptr<OpusPacketQueue> opus_queue) {
  const AudioThreadEnv env = AudioThreadEnv::real();
  run_opus_encode(*pcm_queue, *opus_queue, env);
}

void spawn_opus_encode_thread(std::shared_ptr<PcmChunkQueue> pcm_queue,
                              std::shared_ptr<OpusPacketQueue> opus_queue) {
  auto started =
      spawn_thread("opus-encode", [pcm_queue, opus_queue] { opus_encode_thread(pcm_queue, opus_queue); });
  if (!started) stop_thread("spawn opus-encode thread", started.error().message);
}

}  // namespace corvel

#include "support/audio_pipeline.h"

#include <opus/opus.h>

#include "media/opus_encode_thread.h"
#include "media/wasapi_loopback_thread.h"
#include "test/eventually.h"

namespace corvel::test {

AudioPipeline::AudioPipeline(bool audio_wanted) : wanted_(std::make_shared<std::atomic<bool>>(audio_wanted)) {
  capture_ = std::jthread([this](std::stop_token stop) {
    const AudioThreadEnv env = env_for(std::move(stop));
    run_loopback_capture(wanted_, pcm_, &AudioLoopbackClient::create, env);
  });
  encode_ = std::jthread([this](std::stop_token stop) {
    const AudioThreadEnv env = env_for(std::move(stop));
    run_opus_encode(*pcm_, *opus_, env);
  });
}

AudioPipeline::~AudioPipeline() {
  capture_.request_stop();
  encode_.request_stop();
}

std::vector<Packet> AudioPipeline::new_packets() {
  auto snapshot = opus_->copy();
  const std::uint64_t fresh = snapshot.sequence - last_sequence_;
  last_sequence_ = snapshot.sequence;
  const auto keep = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(fresh, snapshot.packets.size()));
  missed_ = fresh - static_cast<std::uint64_t>(keep);
  return {snapshot.packets.end() - keep, snapshot.packets.end()};
}

void AudioPipeline::collect(const std::function<bool()>& enough,
                            std::chrono::steady_clock::duration timeout) {
  eventually(
      [&] {
        if (enough()) return true;
        std::vector<Packet> fresh = new_packets();
        for (std::size_t i = 0; i < fresh.size(); ++i) {
          missed_before.push_back(i == 0 ? missed_ : 0);
          packets.push_back(std::move(fresh[i]));
        }
        return false;
      },
      timeout, std::chrono::milliseconds(2));
}

std::vector<TimedLine> AudioPipeline::out_lines() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::vector<TimedLine> AudioPipeline::err_lines() {
  std::lock_guard lock(mutex_);
  return err_;
}

AudioThreadEnv AudioPipeline::env_for(std::stop_token stop) {
  AudioThreadEnv env = AudioThreadEnv::real(std::move(stop));
  env.print_out = [this](std::string_view l) {
    std::lock_guard lock(mutex_);
    out_.push_back({std::chrono::steady_clock::now(), std::string(l)});
  };
  env.print_err = [this](std::string_view l) {
    std::lock_guard lock(mutex_);
    err_.push_back({std::chrono::steady_clock::now(), std::string(l)});
  };
  return env;
}

std::uint32_t packet_chunk_number(const Packet& packet) {
  return static_cast<std::uint32_t>(packet[2]) | static_cast<std::uint32_t>(packet[3]) << 8 |
         static_cast<std::uint32_t>(packet[4]) << 16 | static_cast<std::uint32_t>(packet[5]) << 24;
}

PacketDecoder::PacketDecoder() {
  int error = 0;
  decoder_ = opus_decoder_create(48000, 2, &error);
}

PacketDecoder::~PacketDecoder() {
  if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
}

std::vector<float> PacketDecoder::decode(const Packet& packet) {
  std::vector<float> pcm(2 * 960);
  const int n = opus_decode_float(decoder_, packet.data() + 6, static_cast<opus_int32>(packet.size() - 6),
                                  pcm.data(), 960, 0);
  pcm.resize(n > 0 ? 2 * static_cast<std::size_t>(n) : 0);
  return pcm;
}

}  // namespace corvel::test

#include "media/wasapi_loopback_thread.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/thread_stop.h"
#include "media/audio_lines.h"
#include "media/audio_samples.h"
#include "media/linear_resampler.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds AUDIO_WAIT_POLL = 120ms;
constexpr std::chrono::milliseconds AUDIO_PACKET_POLL = 10ms;
constexpr std::chrono::seconds DEVICE_CHECK_INTERVAL = 1s;
constexpr std::chrono::milliseconds AUDIO_REOPEN_DELAY = 400ms;
constexpr std::uint64_t REOPEN_SEQ_SKIP = 20;
constexpr std::uint64_t GAP_SEQ_SKIP_MAX = 50;
constexpr std::size_t SCRATCH_FLOATS = 4096;

bool device_changed(const std::optional<std::string>& kept, const std::optional<std::string>& read) {
  if (read) return !kept || *kept != *read;
  return kept.has_value();
}

class LoopbackCapture {
 public:
  LoopbackCapture(std::shared_ptr<std::atomic<bool>> audio_wanted, std::shared_ptr<PcmChunkQueue> pcm_queue,
                  LoopbackClientFactory make_client, const AudioThreadEnv& env)
      : audio_wanted_(std::move(audio_wanted)), pcm_queue_(std::move(pcm_queue)),
        make_client_(std::move(make_client)), env_(env) {
    scratch_.reserve(SCRATCH_FLOATS);
  }

  // Each pass is one open of the default device; a failure or a device change ends it.
  void run() {
    wait_until_wanted();
    for (;;) {
      Result<void> session = capture_session();
      client_.reset();
      if (!session) {
        env_.print_err(audio_session_ended_line(session.error().message));
        audio_pause(env_, AUDIO_REOPEN_DELAY);
      }
      chunk_counter_ += REOPEN_SEQ_SKIP;
      wait_until_wanted();
    }
  }

 private:
  bool wanted() const { return audio_wanted_->load(); }

  void wait_until_wanted() {
    while (!wanted()) audio_pause(env_, AUDIO_WAIT_POLL);
  }

  // Ends with an error on failure, with a value when the default device changed.
  Result<void> capture_session() {
    client_ = make_client_();
    auto device = client_->activate_default_device();
    if (!device) return std::unexpected(device.error());
    device_id_ = device->id;
    last_device_check_ = env_.now();
    mix_ = device->mix;
    env_.print_out(audio_mix_line(mix_));
    if (auto ready = client_->initialize(); !ready) return ready;
    resampler_ = LinearResampler(mix_.sample_rate);
    fifo_.clear();
    scratch_.clear();
    started_ = false;
    packet_read_ = false;
    if (!wanted()) pause_until_wanted(false);

    for (;;) {
      if (!started_) {
        if (auto r = client_->start(); !r) return r;
        started_ = true;
      }
      if (env_.now() - last_device_check_ >= DEVICE_CHECK_INTERVAL) {
        last_device_check_ = env_.now();
        auto id = client_->default_device_id();
        if (!id) return std::unexpected(id.error());
        if (device_changed(device_id_, *id)) {
          client_->stop();
          return {};
        }
      }
      audio_pause(env_, AUDIO_PACKET_POLL);
      if (auto r = read_packets(); !r) return r;
    }
  }

  Result<void> read_packets() {
    for (;;) {
      auto size = client_->next_packet_size();
      if (!size) return std::unexpected(size.error());
      if (*size == 0) {
        if (!wanted()) pause_until_wanted(true);
        return {};
      }
      auto packet = client_->get_buffer();
      if (!packet) return std::unexpected(packet.error());
      skip_gap(*packet);
      feed(*packet);
      if (auto r = client_->release_buffer(packet->frames); !r) return r;
      expected_position_ = packet->device_position + packet->frames;
      packet_read_ = true;
      push_chunks();
    }
  }

  // The client stays open but stopped; chunks already queued stay queued.
  void pause_until_wanted(bool stop_client) {
    if (stop_client) client_->stop();
    while (!wanted()) {
      fifo_.clear();
      resampler_.reset();
      audio_pause(env_, AUDIO_WAIT_POLL);
    }
    started_ = false;
    packet_read_ = false;
  }

  void skip_gap(const LoopbackPacket& packet) {
    if (!packet_read_ || !packet.discontinuity || packet.device_position <= expected_position_) return;
    const std::uint64_t missed = missed_chunks(packet.device_position, expected_position_, mix_.sample_rate);
    if (missed == 0) return;
    fifo_.clear();
    resampler_.reset();
    chunk_counter_ += std::min(missed, GAP_SEQ_SKIP_MAX);
  }

  void feed(const LoopbackPacket& packet) {
    scratch_.clear();
    if (packet.data.data() == nullptr || packet.silent) {
      scratch_.resize(2 * static_cast<std::size_t>(packet.frames), 0.0F);
    } else {
      for (std::uint32_t f = 0; f < packet.frames; ++f) {
        const StereoFrame frame =
            fold_to_stereo(packet.data, static_cast<std::size_t>(f) * mix_.block_align, mix_);
        scratch_.push_back(frame.left);
        scratch_.push_back(frame.right);
      }
    }
    resampler_.process(scratch_, fifo_);
  }

  void push_chunks() {
    while (fifo_.size() >= PCM_CHUNK_FLOATS) {
      const auto end = fifo_.begin() + static_cast<std::ptrdiff_t>(PCM_CHUNK_FLOATS);
      PcmChunk chunk{std::vector<float>(fifo_.begin(), end), ++chunk_counter_};
      fifo_.erase(fifo_.begin(), end);
      pcm_queue_->push(std::move(chunk));
    }
  }

  std::shared_ptr<std::atomic<bool>> audio_wanted_;
  std::shared_ptr<PcmChunkQueue> pcm_queue_;
  LoopbackClientFactory make_client_;
  const AudioThreadEnv& env_;

  std::uint64_t chunk_counter_ = 0;  // for the thread's whole life

  // State of one open device.
  std::unique_ptr<AudioLoopbackClient> client_;
  MixFormat mix_;
  LinearResampler resampler_{TARGET_SAMPLE_RATE};
  std::deque<float> fifo_;
  std::vector<float> scratch_;
  std::optional<std::string> device_id_;
  std::chrono::steady_clock::time_point last_device_check_{};
  bool started_ = false;
  bool packet_read_ = false;
  std::uint64_t expected_position_ = 0;
};

}  // namespace

std::uint64_t missed_chunks(std::uint64_t position, std::uint64_t expected, std::uint32_t sample_rate) {
  if (position <= expected) return 0;
  const double missed =
      std::round(static_cast<double>(position - expected) / (static_cast<double>(sample_rate) * 0.02));
  if (!(missed < 18446744073709551616.0)) return UINT64_MAX;
  return missed <= 0.0 ? 0 : static_cast<std::uint64_t>(missed);
}

void run_loopback_capture(std::shared_ptr<std::atomic<bool>> audio_wanted,
                          std::shared_ptr<PcmChunkQueue> pcm_queue, LoopbackClientFactory make_client,
                          const AudioThreadEnv& env) {
  LoopbackCapture capture(std::move(audio_wanted), std::move(pcm_queue), std::move(make_client), env);
  try {
    capture.run();
  } catch (const AudioThreadStopped&) {
  }
}

void wasapi_loopback_thread(std::shared_ptr<std::atomic<bool>> audio_wanted,
                            std::shared_ptr<PcmChunkQueue> pcm_queue) {
  const AudioThreadEnv env = AudioThreadEnv::real();
  run_loopback_capture(std::move(audio_wanted), std::move(pcm_queue), &AudioLoopbackClient::create, env);
}

void spawn_wasapi_loopback_thread(std::shared_ptr<std::atomic<bool>> audio_wanted,
                                  std::shared_ptr<PcmChunkQueue> pcm_queue) {
  auto started = spawn_thread("wasapi-loopback",
                              [audio_wanted, pcm_queue] { wasapi_loopback_thread(audio_wanted, pcm_queue); });
  if (!started) stop_thread("spawn wasapi-loopback thread", started.error().message);
}

}  // namespace corvel

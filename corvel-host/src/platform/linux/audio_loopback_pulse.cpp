// Loopback through PulseAudio: the default sink's monitor source, read by
// polling a private main loop on the capture thread.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "platform/audio_loopback.h"
#include "platform/system_error.h"

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(5);
constexpr auto QUERY_TIMEOUT = std::chrono::seconds(2);
constexpr std::uint32_t BUFFER_MS = 200;  // as the loopback buffer of the other back-end
constexpr std::uint32_t FRAGMENT_MS = 10;  // one polling round

std::unexpected<Error> pulse_failure(int code) {
  return fail(system_error_debug_text(static_cast<std::uint32_t>(code), pa_strerror(code)));
}

// Windows speaker bits, so the capture loop sees one channel mask on every back-end.
std::uint32_t speaker_bit(pa_channel_position_t position) {
  switch (position) {
    case PA_CHANNEL_POSITION_MONO: return 0x4;
    case PA_CHANNEL_POSITION_FRONT_LEFT: return 0x1;
    case PA_CHANNEL_POSITION_FRONT_RIGHT: return 0x2;
    case PA_CHANNEL_POSITION_FRONT_CENTER: return 0x4;
    case PA_CHANNEL_POSITION_LFE: return 0x8;
    case PA_CHANNEL_POSITION_REAR_LEFT: return 0x10;
    case PA_CHANNEL_POSITION_REAR_RIGHT: return 0x20;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: return 0x40;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: return 0x80;
    case PA_CHANNEL_POSITION_REAR_CENTER: return 0x100;
    case PA_CHANNEL_POSITION_SIDE_LEFT: return 0x200;
    case PA_CHANNEL_POSITION_SIDE_RIGHT: return 0x400;
    case PA_CHANNEL_POSITION_TOP_CENTER: return 0x800;
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT: return 0x1000;
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER: return 0x2000;
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT: return 0x4000;
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT: return 0x8000;
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER: return 0x10000;
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT: return 0x20000;
    default: return 0;
  }
}

// Channels in speaker-bit order (unnamed ones last), as interleaved loopback data is laid out.
pa_channel_map speaker_ordered(const pa_channel_map& map, std::uint32_t& mask) {
  pa_channel_map ordered = map;
  auto rank = [](pa_channel_position_t p) {
    const std::uint32_t bit = speaker_bit(p);
    return bit == 0 ? UINT32_MAX : bit;
  };
  std::stable_sort(ordered.map, ordered.map + ordered.channels,
                   [&](pa_channel_position_t a, pa_channel_position_t b) { return rank(a) < rank(b); });
  mask = 0;
  for (unsigned i = 0; i < ordered.channels; ++i) mask |= speaker_bit(ordered.map[i]);
  return ordered;
}

// The recorded format for a sink format: the sink's own where the capture loop reads it.
// s24-32 is recorded as s32, which keeps its 24 bits in the upper three bytes.
void choose_format(pa_sample_format_t sink, pa_sample_format_t& record, SampleFormat& format,
                   std::uint32_t& bytes) {
  switch (sink) {
    case PA_SAMPLE_S16LE:
      record = sink;
      format = SampleFormat::I16;
      bytes = 2;
      return;
    case PA_SAMPLE_S24LE:
      record = sink;
      format = SampleFormat::I24Packed;
      bytes = 3;
      return;
    case PA_SAMPLE_S24_32LE:
      record = PA_SAMPLE_S32LE;
      format = SampleFormat::I24In32;
      bytes = 4;
      return;
    case PA_SAMPLE_S32LE:
      record = sink;
      format = SampleFormat::I32;
      bytes = 4;
      return;
    default:
      record = PA_SAMPLE_FLOAT32LE;
      format = SampleFormat::F32;
      bytes = 4;
      return;
  }
}

class PulseLoopbackClient final : public AudioLoopbackClient {
 public:
  PulseLoopbackClient() : loop_(pa_mainloop_new()) {}

  ~PulseLoopbackClient() override {
    if (stream_ != nullptr) {
      if (peeked_) pa_stream_drop(stream_);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }
  PulseLoopbackClient(const PulseLoopbackClient&) = delete;
  PulseLoopbackClient& operator=(const PulseLoopbackClient&) = delete;

  Result<LoopbackDevice> activate_default_device() override {
    if (loop_ == nullptr) return pulse_failure(PA_ERR_INTERNAL);
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "corvel-host");
    if (context_ == nullptr) return pulse_failure(PA_ERR_INTERNAL);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return context_failure();
    auto ready =
        wait_for([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, CONNECT_TIMEOUT);
    if (!ready) return std::unexpected(ready.error());

    auto sink_name = read_default_sink();
    if (!sink_name) return std::unexpected(sink_name.error());
    if (!*sink_name) return pulse_failure(PA_ERR_NOENTITY);

    struct SinkQuery {
      bool done = false;
      bool found = false;
      pa_sample_spec spec{};
      pa_channel_map map{};
      std::string monitor;
    } sink;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
      auto* q = static_cast<SinkQuery*>(user);
      if (eol != 0) {
        q->done = true;
        return;
      }
      q->found = true;
      q->spec = info->sample_spec;
      q->map = info->channel_map;
      q->monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    };
    auto done =
        run_operation(pa_context_get_sink_info_by_name(context_, (*sink_name)->c_str(), on_sink, &sink),
                      [&] { return sink.done; });
    if (!done) return std::unexpected(done.error());
    if (!sink.found || sink.monitor.empty()) return pulse_failure(PA_ERR_NOENTITY);

    monitor_ = sink.monitor;
    SampleFormat format = SampleFormat::F32;
    std::uint32_t bytes = 4;
    spec_ = sink.spec;
    choose_format(sink.spec.format, spec_.format, format, bytes);
    std::uint32_t mask = 0;
    map_ = speaker_ordered(sink.map, mask);
    mix_.sample_rate = spec_.rate;
    mix_.channels = spec_.channels;
    mix_.bytes_per_sample = bytes;
    mix_.block_align = static_cast<std::uint16_t>(bytes * spec_.channels);
    mix_.format = format;
    mix_.channel_mask = mask;
    return LoopbackDevice{*sink_name, mix_};
  }

  Result<void> initialize() override {
    stream_ = pa_stream_new(context_, "loopback", &spec_, &map_);
    if (stream_ == nullptr) return context_failure();
    const std::uint32_t frame_bytes = mix_.block_align;
    pa_buffer_attr attr{};
    attr.maxlength = frame_bytes * spec_.rate * BUFFER_MS / 1000;
    attr.fragsize = frame_bytes * spec_.rate * FRAGMENT_MS / 1000;
    attr.tlength = attr.prebuf = attr.minreq = UINT32_MAX;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, monitor_.c_str(), &attr, flags) < 0) return context_failure();
    return wait_for([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }, CONNECT_TIMEOUT);
  }

  Result<std::optional<std::string>> default_device_id() override {
    if (auto alive = poll_events(); !alive) return std::unexpected(alive.error());
    auto name = read_default_sink();
    // A sink removed under the stream is a failure, even when its successor's name came in with the news.
    if (auto alive = check_alive(); !alive) return std::unexpected(alive.error());
    return name;
  }

  Result<void> start() override {
    if (auto r = cork(false); !r) return r;
    return {};
  }

  void stop() override {
    (void)cork(true);
    if (stream_ != nullptr) (void)run_operation(pa_stream_flush(stream_, nullptr, nullptr), {});
    position_ = 0;
    pending_gap_ = false;
  }

  Result<std::uint32_t> next_packet_size() override {
    if (auto alive = poll_events(); !alive) return std::unexpected(alive.error());
    while (!peeked_) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0) return context_failure();
      if (bytes == 0) return 0U;
      if (data == nullptr) {
        // A hole: those frames never reach us, the next packet follows a gap.
        position_ += bytes / mix_.block_align;
        pending_gap_ = true;
        pa_stream_drop(stream_);
        continue;
      }
      peeked_ = true;
      peek_data_ = static_cast<const std::uint8_t*>(data);
      peek_frames_ = static_cast<std::uint32_t>(bytes / mix_.block_align);
    }
    return peek_frames_;
  }

  Result<LoopbackPacket> get_buffer() override {
    if (!peeked_) {
      auto size = next_packet_size();
      if (!size) return std::unexpected(size.error());
    }
    LoopbackPacket packet;
    packet.frames = peek_frames_;
    if (peeked_) {
      packet.data = std::span<const std::uint8_t>(peek_data_,
                                                  static_cast<std::size_t>(peek_frames_) * mix_.block_align);
    }
    packet.discontinuity = pending_gap_;
    packet.device_position = position_;
    return packet;
  }

  Result<void> release_buffer(std::uint32_t frames) override {
    if (peeked_) {
      if (pa_stream_drop(stream_) < 0) return context_failure();
      peeked_ = false;
      peek_frames_ = 0;
    }
    position_ += frames;
    pending_gap_ = false;
    return {};
  }

 private:
  std::unexpected<Error> context_failure() {
    const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL;
    return pulse_failure(code == PA_OK ? PA_ERR_UNKNOWN : code);
  }

  Result<void> check_alive() {
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL;
      return pulse_failure(code == PA_OK ? PA_ERR_CONNECTIONTERMINATED : code);
    }
    // A stream the server dropped (its sink went away) while the connection lives.
    if (stream_ != nullptr && pa_stream_get_state(stream_) != PA_STREAM_READY)
      return pulse_failure(PA_ERR_KILLED);
    return {};
  }

  // Dispatches whatever the server sent, without waiting.
  Result<void> poll_events() {
    int dispatched = 0;
    do {
      dispatched = pa_mainloop_iterate(loop_, 0, nullptr);
    } while (dispatched > 0);
    if (dispatched < 0) return pulse_failure(PA_ERR_CONNECTIONTERMINATED);
    return check_alive();
  }

  // Runs the main loop until `done`, the connection breaks or the time is up.
  Result<void> wait_for(const std::function<bool()>& done, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      const auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return context_failure();
      if (stream_ != nullptr) {
        const auto s = pa_stream_get_state(stream_);
        if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED) return context_failure();
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return pulse_failure(PA_ERR_TIMEOUT);
      const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(usec, 1'000'000))) < 0 ||
          pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return pulse_failure(PA_ERR_CONNECTIONTERMINATED);
    }
    return {};
  }

  Result<void> run_operation(pa_operation* op, std::function<bool()> done) {
    if (op == nullptr) return context_failure();
    auto finished = [&] { return (done && done()) || pa_operation_get_state(op) != PA_OPERATION_RUNNING; };
    auto r = wait_for(finished, QUERY_TIMEOUT);
    // A reply after a time-out must not reach the callback: its state lives on the caller's stack.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return r;
  }

  // The default sink's name; none when the server names none or cannot tell.
  Result<std::optional<std::string>> read_default_sink() {
    struct Query {
      bool done = false;
      std::optional<std::string> name;
    } query;
    auto on_info = [](pa_context*, const pa_server_info* info, void* user) {
      auto* q = static_cast<Query*>(user);
      if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0')
        q->name = info->default_sink_name;
      q->done = true;
    };
    auto r = run_operation(pa_context_get_server_info(context_, on_info, &query), [&] { return query.done; });
    if (!r) {
      if (auto alive = check_alive(); !alive) return std::unexpected(alive.error());
      return std::optional<std::string>{};
    }
    return query.name;
  }

  Result<void> cork(bool corked) {
    if (stream_ == nullptr) return context_failure();
    struct Ack {
      bool done = false;
      bool ok = false;
    } ack;
    auto on_done = [](pa_stream*, int success, void* user) {
      auto* a = static_cast<Ack*>(user);
      a->done = true;
      a->ok = success != 0;
    };
    auto r = run_operation(pa_stream_cork(stream_, corked ? 1 : 0, on_done, &ack), [&] { return ack.done; });
    if (!r) return r;
    if (!ack.ok) return context_failure();
    return {};
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_sample_spec spec_{};
  pa_channel_map map_{};
  MixFormat mix_;
  std::string monitor_;
  bool peeked_ = false;
  const std::uint8_t* peek_data_ = nullptr;
  std::uint32_t peek_frames_ = 0;
  std::uint64_t position_ = 0;  // frames delivered (and lost in holes) since start
  bool pending_gap_ = false;
};

}  // namespace

std::unique_ptr<AudioLoopbackClient> AudioLoopbackClient::create() {
  return std::make_unique<PulseLoopbackClient>();
}

}  // namespace corvel

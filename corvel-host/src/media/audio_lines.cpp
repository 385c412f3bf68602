#include "media/audio_lines.h"

#include <cstdio>

namespace corvel {

std::string audio_mix_line(const MixFormat& mix) {
  char mask[16];
  std::snprintf(mask, sizeof mask, "0x%x", static_cast<unsigned>(mix.channel_mask));
  return "audio: mix " + std::to_string(mix.sample_rate) + "Hz " + std::to_string(mix.channels) + "ch " +
         std::to_string(mix.bytes_per_sample) + "B/samp " + std::string(sample_format_name(mix.format)) +
         " mask=" + mask + " -> 48k/2ch/20ms Opus";
}

std::string audio_session_ended_line(std::string_view debug_text) {
  return "audio: capture session ended (" + std::string(debug_text) + "); reopening in 400ms";
}

std::string first_opus_packet_line(std::size_t opus_bytes) {
  return "audio: first Opus packet (" + std::to_string(opus_bytes) + " bytes) \u2014 encode pipeline live";
}

}  // namespace corvel

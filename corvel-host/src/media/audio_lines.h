// The audio threads' output lines, each built in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/audio_format.h"

namespace corvel {

// Standard output at every open of the loopback device.
std::string audio_mix_line(const MixFormat& mix);
// Standard error after a failed capture session; `debug_text` is the system error's.
std::string audio_session_ended_line(std::string_view debug_text);
// Standard output once, for the encoder's first packet.
std::string first_opus_packet_line(std::size_t opus_bytes);

}  // namespace corvel

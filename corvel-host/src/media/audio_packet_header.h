// The 6 bytes in front of every Opus packet on the "audio" channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvel {

inline constexpr std::size_t AUDIO_PACKET_HEADER_BYTES = 6;

// 0x01, 0x00, then the low 32 bits of the chunk number, little-endian.
inline std::array<std::uint8_t, AUDIO_PACKET_HEADER_BYTES> audio_packet_header(std::uint64_t chunk_seq) {
  const auto n = static_cast<std::uint32_t>(chunk_seq);
  return {0x01,
          0x00,
          static_cast<std::uint8_t>(n),
          static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

}  // namespace corvel

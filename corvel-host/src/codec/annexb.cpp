#include "codec/annexb.h"

#include <cstddef>

namespace corvel {

bool begins_with_start_code(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return true;
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
}

bool contains_sps_nal(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 7) return true;
  }
  return false;
}

Bytes length_prefixed_to_annexb(Bytes bytes) {
  if (bytes.size() >= 4 && begins_with_start_code(bytes)) return bytes;
  Bytes out;
  std::size_t offset = 0;
  while (offset + 4 <= bytes.size()) {
    const std::size_t length = (std::size_t{bytes[offset]} << 24) | (std::size_t{bytes[offset + 1]} << 16) |
                               (std::size_t{bytes[offset + 2]} << 8) | std::size_t{bytes[offset + 3]};
    offset += 4;
    if (length == 0 || length > bytes.size() - offset) break;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  }
  return out.empty() ? bytes : out;
}

Bytes prefix_sequence_header(Bytes frame, bool keyframe, std::optional<Bytes>& cached,
                             const std::function<std::optional<Bytes>()>& fetch) {
  if (!keyframe || contains_sps_nal(frame)) return frame;
  if (!cached) {
    std::optional<Bytes> header = fetch();
    if (header && !header->empty()) cached = std::move(header);
  }
  if (!cached) return frame;
  Bytes out = *cached;
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace corvel

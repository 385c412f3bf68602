// H.264 byte-stream helpers: start codes, length-prefixed units, parameter sets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "codec/encoded_frame.h"

namespace corvel {

// True when the bytes begin with 00 00 01 or 00 00 00 01.
bool begins_with_start_code(std::span<const std::uint8_t> bytes);

// True when some 00 00 01 x has x & 0x1F == 7 (a sequence parameter set).
bool contains_sps_nal(std::span<const std::uint8_t> bytes);

// Output that already begins with a start code is kept; otherwise the units
// behind 4-byte big-endian lengths get start codes, up to a zero length or a
// unit that does not fit. When no unit fits, the bytes are returned unchanged.
Bytes length_prefixed_to_annexb(Bytes bytes);

// A key frame without a sequence parameter set gets the sequence header in
// front. `cached` keeps the header once `fetch` has given a non-empty one;
// `fetch` is asked only while nothing is cached and a key frame needs it.
Bytes prefix_sequence_header(Bytes frame, bool keyframe, std::optional<Bytes>& cached,
                             const std::function<std::optional<Bytes>()>& fetch);

}  // namespace corvel

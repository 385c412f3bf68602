// One encoded H.264 access unit.
#pragma once

#include <cstdint>
#include <vector>

namespace corvel {

using Bytes = std::vector<std::uint8_t>;

struct EncodedFrame {
  Bytes data;  // one access unit, Annex-B
  bool keyframe = false;
};

}  // namespace corvel

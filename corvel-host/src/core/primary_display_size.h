// The primary display's size, learnt once at start-up.
#pragma once

#include <cstdint>

namespace corvel {

struct DisplaySize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Stops the calling thread with "no primary display: <error>" when the
// capture layer finds none.
DisplaySize primary_display_size();

}  // namespace corvel

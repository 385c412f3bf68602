#include "media/scale.h"

#include <cstring>

#include "platform/parallel_rows.h"

namespace corvel {

void scale_bgra_nearest(const std::uint8_t* source, std::size_t source_width, std::size_t source_height,
                        std::uint8_t* out, std::size_t out_width, std::size_t out_height) {
  parallel_rows(out_height, [&](std::size_t y) {
    const std::uint8_t* row = source + (y * source_height / out_height) * source_width * 4;
    std::uint8_t* target = out + y * out_width * 4;
    for (std::size_t x = 0; x < out_width; ++x) {
      std::memcpy(target + x * 4, row + (x * source_width / out_width) * 4, 4);
    }
  });
}

}  // namespace corvel

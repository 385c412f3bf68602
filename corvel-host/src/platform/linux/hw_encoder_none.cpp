#include "platform/hw_encoder.h"

namespace corvel {

// No hardware H.264 encoder is used on this system.
Result<std::unique_ptr<HwEncoder>> HwEncoder::create(std::uint32_t, std::uint32_t, std::uint32_t,
                                                     std::uint32_t, ErrorLinePrinter) {
  return std::unique_ptr<HwEncoder>{};
}

}  // namespace corvel

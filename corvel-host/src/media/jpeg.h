// JPEG files from BGRA images (TurboJPEG).
#pragma once

#include <cstdint>

#include "codec/encoded_frame.h"
#include "platform/error.h"

namespace corvel {

// The JPEG file of a BGRA image (rows of width * 4 bytes) at `quality` (1..100).
Result<Bytes> encode_jpeg(const std::uint8_t* bgra, std::uint16_t width, std::uint16_t height, int quality);

}  // namespace corvel

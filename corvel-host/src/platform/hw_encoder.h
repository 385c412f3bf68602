// The system's hardware H.264 encoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "codec/video_encoder.h"
#include "platform/error.h"

namespace corvel {

using ErrorLinePrinter = std::function<void(std::string_view line)>;

class HwEncoder : public VideoEncoder {
 public:
  // The first hardware H.264 encoder of the system, set up for width x height
  // at `fps` and `bitrate`: nullptr when the system has none (permanent), or
  // the failing step's system error as display text (permanent for this run).
  // Images of any other size give no frames. A bitrate the encoder refuses
  // later is reported through `print_error` as one standard-error line.
  static Result<std::unique_ptr<HwEncoder>> create(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t fps, std::uint32_t bitrate,
                                                   ErrorLinePrinter print_error);
};

}  // namespace corvel

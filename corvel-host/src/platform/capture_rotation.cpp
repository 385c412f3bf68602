#include "platform/capture_rotation.h"

#include <algorithm>
#include <cstring>

namespace corvel {

namespace {

constexpr std::size_t BYTES_PER_PIXEL = 4;
// Square tiles keep a quarter turn's column reads within a few cache lines.
constexpr std::int64_t TILE = 64;

bool quarter_turn(CaptureRotation rotation) {
  return rotation == CaptureRotation::Rotate90 || rotation == CaptureRotation::Rotate270;
}

ImageSize turned(ImageSize size, CaptureRotation rotation) {
  return quarter_turn(rotation) ? ImageSize{size.height, size.width} : size;
}

CaptureError invalid(const char* why) { return CaptureError{CaptureErrorKind::InvalidData, why}; }

}  // namespace

CaptureRotation capture_rotation_of(std::uint32_t value) {
  switch (value) {
    case 2: return CaptureRotation::Rotate90;
    case 3: return CaptureRotation::Rotate180;
    case 4: return CaptureRotation::Rotate270;
    default: return CaptureRotation::Identity;
  }
}

std::expected<ImageSize, CaptureError> captured_size(ImageSize desktop, CaptureRotation rotation,
                                                     ImageSize mode) {
  if (rotation == CaptureRotation::Identity) return desktop;
  if (desktop.width <= 0 || desktop.height <= 0 || turned(desktop, rotation) != mode) {
    return std::unexpected(invalid("the turned display's mode does not match its desktop rectangle"));
  }
  return desktop;
}

std::expected<void, CaptureError> turn_to_desktop(const MappedImage& image, CaptureRotation rotation,
                                                  ImageSize desktop, std::span<std::uint8_t> out) {
  const std::int64_t w = desktop.width;
  const std::int64_t h = desktop.height;
  if (w <= 0 || h <= 0 || out.size() != static_cast<std::size_t>(w * h) * BYTES_PER_PIXEL) {
    return std::unexpected(invalid("the turned image's buffer does not fit the desktop"));
  }
  const ImageSize source = turned(desktop, rotation);
  if (image.data == nullptr || image.pitch < static_cast<std::size_t>(source.width) * BYTES_PER_PIXEL ||
      image.rows < static_cast<std::size_t>(source.height)) {
    return std::unexpected(invalid("the mapped image is smaller than its display"));
  }
  // The source pixel of desktop pixel (x, y), as a start and a step along x.
  std::int64_t origin_x = 0, origin_y = 0, step_x = 0, step_y = 0, down_x = 0, down_y = 0;
  switch (rotation) {
    case CaptureRotation::Identity: step_x = 1, down_y = 1; break;
    case CaptureRotation::Rotate90: origin_y = w - 1, step_y = -1, down_x = 1; break;
    case CaptureRotation::Rotate180: origin_x = w - 1, origin_y = h - 1, step_x = -1, down_y = -1; break;
    case CaptureRotation::Rotate270: origin_x = h - 1, step_y = 1, down_x = -1; break;
  }
  const auto pitch = static_cast<std::int64_t>(image.pitch);
  const std::int64_t step = step_y * pitch + step_x * static_cast<std::int64_t>(BYTES_PER_PIXEL);
  for (std::int64_t ty = 0; ty < h; ty += TILE) {
    for (std::int64_t tx = 0; tx < w; tx += TILE) {
      const std::int64_t x_end = std::min(tx + TILE, w);
      for (std::int64_t y = ty; y < std::min(ty + TILE, h); ++y) {
        const std::int64_t sx = origin_x + down_x * y + step_x * tx;
        const std::int64_t sy = origin_y + down_y * y + step_y * tx;
        // Offsets, not pointers: a step past the row's last pixel may leave the image.
        std::int64_t from = sy * pitch + sx * static_cast<std::int64_t>(BYTES_PER_PIXEL);
        std::uint8_t* to = out.data() + (y * w + tx) * static_cast<std::int64_t>(BYTES_PER_PIXEL);
        for (std::int64_t x = tx; x < x_end; ++x, from += step, to += BYTES_PER_PIXEL) {
          std::memcpy(to, image.data + from, BYTES_PER_PIXEL);
        }
      }
    }
  }
  return {};
}

}  // namespace corvel

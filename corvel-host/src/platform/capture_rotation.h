// A duplicated display's image arrives in its display mode's orientation;
// a turned display (portrait, upside down) needs it turned back to the
// desktop's own before anyone reads rows from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "platform/capture.h"

namespace corvel {

// How far the desktop is turned against the mode's image, clockwise.
enum class CaptureRotation { Identity, Rotate90, Rotate180, Rotate270 };

// The rotation of the duplication's description value (its documented
// values: 0 unspecified, 1 identity, 2, 3 and 4 for 90, 180 and 270
// degrees); an unknown value reads as none.
CaptureRotation capture_rotation_of(std::uint32_t value);

struct ImageSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size the capturer reports: the desktop rectangle's. A turned
// display's mode must be that size turned (a quarter turn swaps the sides);
// any other mode is invalid data. An unturned one keeps the rectangle as
// it always has.
std::expected<ImageSize, CaptureError> captured_size(ImageSize desktop, CaptureRotation rotation,
                                                     ImageSize mode);

// A mapped image: `rows` rows of `pitch` bytes, BGRA.
struct MappedImage {
  const std::uint8_t* data = nullptr;
  std::size_t pitch = 0;
  std::size_t rows = 0;
};

// Writes the image turned to the desktop's orientation into `out`, rows of
// desktop.width * 4 bytes. Invalid data when the mapped image is smaller
// than the turned desktop needs, or `out` is not exactly the desktop's size;
// nothing is read outside rows * pitch.
std::expected<void, CaptureError> turn_to_desktop(const MappedImage& image, CaptureRotation rotation,
                                                  ImageSize desktop, std::span<std::uint8_t> out);

}  // namespace corvel

#include "platform/capture_rotation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvel {
namespace {

struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// A mapped image in the mode's orientation whose pixels name their own
// place; the padding past each row's pixels has alpha 0.
std::vector<std::uint8_t> named_image(std::int64_t width, std::int64_t height, std::size_t pitch) {
  std::vector<std::uint8_t> bytes(pitch * static_cast<std::size_t>(height), 0);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>((x >> 8) << 4 | (y >> 8));
      p[3] = 0xFF;
    }
  }
  return bytes;
}

Point place_named_at(const std::vector<std::uint8_t>& out, std::int64_t width, Point at) {
  const std::uint8_t* p = out.data() + static_cast<std::size_t>(at.y * width + at.x) * 4;
  return {p[0] | (p[2] >> 4) << 8, p[1] | (p[2] & 0xF) << 8};
}

struct TurnCase {
  const char* name;
  CaptureRotation rotation;
  ImageSize desktop;
  std::size_t padding;  // bytes past each source row's pixels
  // The source pixels expected at the desktop's top-left, top-right,
  // bottom-right and bottom-left corners, then at `inner`.
  std::array<Point, 4> corners;
  Point inner;
  Point inner_source;
};

// A quarter turn clockwise (90) means the mode's image is turned clockwise
// to stand upright: its left column becomes the desktop's top row.
using enum CaptureRotation;

const TurnCase TURN_CASES[] = {
    {"identity", Identity, {7, 5}, 0, {{{0, 0}, {6, 0}, {6, 4}, {0, 4}}}, {2, 1}, {2, 1}},
    {"90", Rotate90, {7, 5}, 0, {{{0, 6}, {0, 0}, {4, 0}, {4, 6}}}, {2, 1}, {1, 4}},
    {"180", Rotate180, {7, 5}, 0, {{{6, 4}, {0, 4}, {0, 0}, {6, 0}}}, {2, 1}, {4, 3}},
    {"270", Rotate270, {7, 5}, 0, {{{4, 0}, {4, 6}, {0, 6}, {0, 0}}}, {2, 1}, {3, 2}},
    {"90 with a wide pitch", Rotate90, {7, 5}, 12, {{{0, 6}, {0, 0}, {4, 0}, {4, 6}}}, {2, 1}, {1, 4}},
    {"270 with a wide pitch", Rotate270, {7, 5}, 36, {{{4, 0}, {4, 6}, {0, 6}, {0, 0}}}, {2, 1}, {3, 2}},
    {"180 with a wide pitch", Rotate180, {7, 5}, 4, {{{6, 4}, {0, 4}, {0, 0}, {6, 0}}}, {2, 1}, {4, 3}},
    {"one pixel", Rotate90, {1, 1}, 0, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, {0, 0}, {0, 0}},
    // Past the first tiles in both directions, odd on both sides.
    {"90 tiled", Rotate90, {131, 67}, 28, {{{0, 130}, {0, 0}, {66, 0}, {66, 130}}}, {100, 66}, {66, 30}},
    {"270 tiled", Rotate270, {131, 67}, 0, {{{66, 0}, {66, 130}, {0, 130}, {0, 0}}}, {100, 65}, {1, 100}},
    {"180 tiled", Rotate180, {131, 67}, 8, {{{130, 66}, {0, 66}, {0, 0}, {130, 0}}}, {100, 65}, {30, 1}},
};

bool quarter(CaptureRotation r) { return r == CaptureRotation::Rotate90 || r == CaptureRotation::Rotate270; }

TEST(CaptureRotation, TurnsTheModesImageUprightAtTheDesktopsSize) {
  for (const TurnCase& c : TURN_CASES) {
    SCOPED_TRACE(c.name);
    const std::int64_t w = c.desktop.width, h = c.desktop.height;
    const std::int64_t source_w = quarter(c.rotation) ? h : w;
    const std::int64_t source_h = quarter(c.rotation) ? w : h;
    const std::size_t pitch = static_cast<std::size_t>(source_w) * 4 + c.padding;
    // Exactly rows * pitch bytes, so a read past them is a sanitizer error.
    const std::vector<std::uint8_t> source = named_image(source_w, source_h, pitch);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h) * 4);
    ASSERT_TRUE(turn_to_desktop({source.data(), pitch, static_cast<std::size_t>(source_h)}, c.rotation,
                                c.desktop, out)
                    .has_value());

    const std::array<Point, 4> desktop_corners{{{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}}};
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const Point got = place_named_at(out, w, desktop_corners[i]);
      EXPECT_EQ(got.x, c.corners[i].x);
      EXPECT_EQ(got.y, c.corners[i].y);
    }
    const Point inner = place_named_at(out, w, c.inner);
    EXPECT_EQ(inner.x, c.inner_source.x);
    EXPECT_EQ(inner.y, c.inner_source.y);
    for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 0xFF) << "padding read at byte " << i;
  }
}

TEST(CaptureRotation, AMappingSmallerThanTheTurnedDesktopIsInvalidData) {
  // A 4 x 3 desktop turned a quarter needs a 3 x 4 image: 12-byte rows, 4 rows.
  const std::vector<std::uint8_t> source(64 * 8, 0xFF);
  std::vector<std::uint8_t> out(4 * 3 * 4);
  struct Case {
    const char* name;
    MappedImage image;
    std::size_t out_size;
  };
  const Case cases[] = {
      {"rows narrower than the image", {source.data(), 11, 4}, out.size()},
      {"too few rows", {source.data(), 12, 3}, out.size()},
      {"no image", {nullptr, 12, 4}, out.size()},
      {"an output of another size", {source.data(), 12, 4}, out.size() - 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto turned =
        turn_to_desktop(c.image, CaptureRotation::Rotate90, {4, 3}, std::span(out.data(), c.out_size));
    ASSERT_FALSE(turned.has_value());
    EXPECT_EQ(turned.error().kind, CaptureErrorKind::InvalidData);
  }
  EXPECT_TRUE(turn_to_desktop({source.data(), 12, 4}, CaptureRotation::Rotate90, {4, 3}, out).has_value());
}

TEST(CaptureRotation, TheReportedSizeIsTheDesktopRectanglesWhenTheModeFitsTheTurn) {
  struct Case {
    std::uint32_t described;  // the duplication's rotation value
    ImageSize desktop;
    ImageSize mode;
    bool valid;
  };
  const Case cases[] = {
      {0, {1920, 1080}, {1920, 1080}, true},  // unspecified reads as unturned
      {1, {1920, 1080}, {1920, 1080}, true},
      {1, {1920, 1080}, {1280, 720}, true},  // unturned: the rectangle, as ever
      {2, {1080, 1920}, {1920, 1080}, true},
      {4, {1080, 1920}, {1920, 1080}, true},
      {3, {1920, 1080}, {1920, 1080}, true},
      {2, {1080, 1920}, {1080, 1920}, false},  // a quarter turn must swap the sides
      {3, {1920, 1080}, {1080, 1920}, false},
      {4, {1080, 1920}, {1920, 1000}, false},
      {2, {0, 0}, {0, 0}, false},
      {9, {800, 600}, {640, 480}, true},  // unknown value: unturned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.described << " " << c.desktop.width << "x" << c.desktop.height);
    auto size = captured_size(c.desktop, capture_rotation_of(c.described), c.mode);
    ASSERT_EQ(size.has_value(), c.valid);
    if (size)
      EXPECT_EQ(*size, c.desktop);
    else
      EXPECT_EQ(size.error().kind, CaptureErrorKind::InvalidData);
  }
}

}  // namespace
}  // namespace corvel

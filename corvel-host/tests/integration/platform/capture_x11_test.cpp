#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/primary_display_size.h"
#include "core/thread_stop.h"
#include "platform/capture.h"
#include "platform/displays.h"
#include "support/x_painter.h"
#include "support/xvfb.h"
#include "test/eventually.h"

namespace corvel::test {
namespace {

using namespace std::chrono_literals;

// Monitor B's left edge on the screen of the test server.
constexpr int B_LEFT = 1920;

// Display `index`, as the capture thread opens it.
std::unique_ptr<Capturer> open_listed(std::size_t index) {
  OpenedCapturer opened = open_capture_output(CaptureOutputs::list, index);
  return opened ? std::move(*opened) : nullptr;
}

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override { setenv("DISPLAY", x_.display().c_str(), 1); }

  // Asks until an image comes or `patience` has passed.
  static std::optional<CaptureImage> wait_image(Capturer& capturer, std::chrono::milliseconds patience = 3s) {
    std::optional<CaptureImage> image;
    eventually(
        [&] {
          FrameOutcome outcome = capturer.next_frame();
          if (auto* got = std::get_if<CaptureImage>(&outcome))
            image = *got;
          else
            EXPECT_TRUE(std::holds_alternative<NoNewImage>(outcome));
          return image.has_value();
        },
        patience);
    return image;
  }

  static std::uint32_t pixel(const CaptureImage& image, std::int64_t width, int x, int y) {
    std::uint32_t p;
    std::memcpy(&p, image.data + (static_cast<std::size_t>(y * width + x)) * 4, 4);
    return p;
  }

  Xvfb x_;
};

TEST_F(X11Capture, IndexesMonitorsPrimaryFirstThenByLeftEdge) {
  struct Case {
    std::size_t index;
    bool opens;
    std::int64_t width, height;
  };
  for (const Case& c : std::vector<Case>{{0, true, 1920, 1080}, {1, true, 1280, 1024}, {2, false, 0, 0}}) {
    std::unique_ptr<Capturer> capturer = open_listed(c.index);
    ASSERT_EQ(capturer != nullptr, c.opens) << c.index;
    if (!capturer) continue;
    EXPECT_EQ(capturer->width(), c.width) << c.index;
    EXPECT_EQ(capturer->height(), c.height) << c.index;
  }
  EXPECT_EQ(primary_display(), (MonitorRect{0, 0, 1920, 1080}));
  DisplaySize size = primary_display_size();
  EXPECT_EQ(size.width, 1920U);
  EXPECT_EQ(size.height, 1080U);
}

TEST_F(X11Capture, FirstImageShowsTheMonitorsPixelsOpaque) {
  XPainter painter(x_.display());
  painter.fill(B_LEFT, 0, 1280, 1024, 0x000000);
  painter.fill(B_LEFT + 10, 20, 30, 40, 0x123456);
  std::unique_ptr<Capturer> capturer = open_listed(1);
  ASSERT_TRUE(capturer);

  std::optional<CaptureImage> image = wait_image(*capturer, 0ms);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->length, 1280U * 1024U * 4U);
  EXPECT_EQ(pixel(*image, 1280, 10, 20), bgra_of(0x123456));
  EXPECT_EQ(pixel(*image, 1280, 39, 59), bgra_of(0x123456));
  EXPECT_EQ(pixel(*image, 1280, 9, 20), bgra_of(0x000000));
  EXPECT_EQ(pixel(*image, 1280, 40, 59), bgra_of(0x000000));
  for (std::size_t i = 3; i < image->length; i += 4) ASSERT_EQ(image->data[i], 0xFF) << i;
}

TEST_F(X11Capture, NoNewImageUntilItsOwnMonitorChanges) {
  XPainter painter(x_.display());
  painter.fill(0, 0, 1920, 1080, 0x000000);
  std::unique_ptr<Capturer> capturer = open_listed(0);
  ASSERT_TRUE(capturer);
  ASSERT_TRUE(wait_image(*capturer, 0ms));

  // Still, then a change on the other monitor only: nothing new here.
  painter.fill(B_LEFT + 100, 100, 50, 50, 0xFF0000);
  EXPECT_FALSE(wait_image(*capturer, 300ms));

  painter.fill(1900, 1070, 20, 10, 0x00FF00);  // the bottom-right corner of monitor A
  std::optional<CaptureImage> image = wait_image(*capturer);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 1920, 1919, 1079), bgra_of(0x00FF00));
  EXPECT_EQ(pixel(*image, 1920, 1899, 1079), bgra_of(0x000000));
}

// A painter on a thread of its own draws while the capturer waits; only a
// change of the capturer's own monitor ends the wait before its bound.
TEST_F(X11Capture, WaitForChangeEndsAtAChangeOfItsOwnMonitor) {
  struct Case {
    const char* name;
    int x, y;
    std::chrono::milliseconds bound;
    ChangeWait ends;
  };
  XPainter painter(x_.display());
  painter.fill(0, 0, 1920, 1080, 0x000000);
  std::unique_ptr<Capturer> capturer = open_listed(0);
  ASSERT_TRUE(capturer);
  ASSERT_TRUE(wait_image(*capturer, 0ms));
  for (const Case& c : std::vector<Case>{
           {"other monitor", B_LEFT + 100, 100, 300ms, ChangeWait::Unchanged},
           {"own monitor", 700, 400, 5s, ChangeWait::Changed},
       }) {
    std::thread draw([&] {
      std::this_thread::sleep_for(50ms);
      painter.fill(c.x, c.y, 8, 8, 0x0000FF);
    });
    const ChangeWait ended = capturer->wait_for_change(c.bound);
    draw.join();
    EXPECT_EQ(ended, c.ends) << c.name;
  }
  // The change that ended the wait is the next image.
  FrameOutcome outcome = capturer->next_frame();
  ASSERT_TRUE(std::holds_alternative<CaptureImage>(outcome));
  EXPECT_EQ(pixel(std::get<CaptureImage>(outcome), 1920, 703, 403), bgra_of(0x0000FF));
}

TEST(X11CaptureSingleScreen, PlainScreenIsTheOnlyAndPrimaryDisplay) {
  Xvfb x(false, 1024, 768);
  setenv("DISPLAY", x.display().c_str(), 1);
  EXPECT_EQ(primary_display(), (MonitorRect{0, 0, 1024, 768}));
  std::unique_ptr<Capturer> capturer = open_listed(0);
  ASSERT_TRUE(capturer);
  EXPECT_EQ(capturer->width(), 1024);
  EXPECT_FALSE(open_listed(1));
}

TEST(X11CaptureNoServer, NoDisplayStopsWithNoPrimaryDisplay) {
  setenv("DISPLAY", ":65000", 1);
  EXPECT_FALSE(open_listed(0));
  EXPECT_EQ(primary_display().error().kind, CaptureErrorKind::Other);
  try {
    primary_display_size();
    FAIL() << "no stop";
  } catch (const ThreadStop& stop) {
    EXPECT_EQ(std::string(stop.what()).rfind("no primary display: cannot open display", 0), 0U)
        << stop.what();
  }
}

}  // namespace
}  // namespace corvel::test

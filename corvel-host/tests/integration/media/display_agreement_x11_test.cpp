// One display number names the same monitor for the picture and for the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/displays.h"
#include "core/input_injector.h"
#include "media/capture_thread.h"
#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/input_synth.h"
#include "support/child_process.h"
#include "support/x_painter.h"
#include "support/xvfb.h"
#include "test/eventually.h"

namespace corvel::test {
namespace {

using namespace std::chrono_literals;

std::optional<CaptureImage> first_image(Capturer& capturer) {
  std::optional<CaptureImage> image;
  eventually(
      [&] {
        FrameOutcome outcome = capturer.next_frame();
        if (auto* got = std::get_if<CaptureImage>(&outcome)) image = *got;
        return image.has_value() || std::holds_alternative<CaptureError>(outcome);  // an error ends the wait
      },
      3s);
  return image;
}

std::uint32_t pixel_at(const CaptureImage& image, std::int64_t width, int x, int y) {
  std::uint32_t p;
  std::memcpy(&p, image.data + static_cast<std::size_t>(y * width + x) * 4, 4);
  return p;
}

// A monitor without area that sorts between the two real ones (a driver may
// list a disabled output so): capture and pointer must both pass over it.
TEST(DisplayAgreementOnX, CaptureAndPointerUseTheSameMonitorForEachNumber) {
  Xvfb x;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ChildOptions env;
  env.env["DISPLAY"] = x.display();
  ASSERT_EQ(run_command({"xrandr", "--setmonitor", "Z", "0/0x0/0+100+0", "none"}, env).exit_code, 0);

  const std::vector<MonitorRect> displays = load_display_list();
  const CaptureEnvironment capture = system_capture_environment();
  ASSERT_EQ(displays, (std::vector<MonitorRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}));
  auto synth = InputSynth::create();
  ASSERT_TRUE(synth) << synth.error().message;
  XPainter painter(x.display());
  painter.fill(0, 0, 3200, 1080, 0x000000);

  const std::uint32_t marks[] = {0x3366CC, 0xCC6633};
  for (std::size_t n = 0; n < displays.size(); ++n) {
    SCOPED_TRACE(n);
    const MonitorRect& d = displays[n];
    painter.fill(d.left + 7, d.top + 3, 1, 1, marks[n]);

    OpenedCapturer capturer = capture.open_monitor_capturer(n);
    ASSERT_TRUE(capturer) << capture_error_message(capturer.error());
    EXPECT_EQ((*capturer)->width(), d.width);
    EXPECT_EQ((*capturer)->height(), d.height);
    std::optional<CaptureImage> image = first_image(**capturer);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel_at(*image, d.width, 7, 3), bgra_of(marks[n]));

    apply_input_event(MoveAbs{7, 3}, **synth, displays, n);
    auto pointer = (*synth)->cursor_position();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(*pointer, (PointerPosition{d.left + 7, d.top + 3}));
  }
  EXPECT_FALSE(capture.open_monitor_capturer(displays.size()));
}

}  // namespace
}  // namespace corvel::test

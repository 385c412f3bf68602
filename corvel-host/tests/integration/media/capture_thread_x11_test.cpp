#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/thread_stop.h"
#include "media/capture_thread.h"
#include "support/net_namespace.h"
#include "support/x_painter.h"
#include "support/xvfb.h"
#include "test/eventually.h"

namespace corvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int B_LEFT = 1920;

// The system's environment, printing nothing to standard output; its sleeps
// and waits end the loop once `stop` is set.
CaptureEnvironment stoppable_environment(const std::atomic<bool>& stop) {
  CaptureEnvironment env = system_capture_environment();
  env.print_out = [](std::string_view) {};
  env.sleep = [&stop, sleep = env.sleep](std::chrono::milliseconds d) {
    if (stop) stop_thread("test over");
    sleep(d);
  };
  env.wait_for_change = [&stop, wait = env.wait_for_change](Capturer& capturer,
                                                            std::chrono::milliseconds max) {
    if (stop) stop_thread("test over");
    return wait(capturer, max);
  };
  return env;
}

// The real capture loop on monitor B of a private X server, on a thread of its own.
class CaptureLoopOnX : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override {
    setenv("DISPLAY", x_.display().c_str(), 1);
    painter_ = std::make_unique<XPainter>(x_.display());
    painter_->fill(B_LEFT, 0, 1280, 1024, 0x000000);
    painter_->fill(B_LEFT + 4, 6, 1, 1, 0xFF0000);  // even position: kept by point sampling
    painter_->fill(B_LEFT + 5, 7, 1, 1, 0x00FF00);  // odd position: skipped by it
  }

  void start(std::uint32_t divisor) {
    selected_ = 1;
    env_ = stoppable_environment(stop_);
    thread_ = std::thread([this, divisor] {
      try {
        run_capture_loop(selected_, keyframe_, slot_, divisor, env_);
      } catch (const ThreadStop&) {
      }
    });
  }

  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  static std::uint32_t pixel(const CapturedFrame& f, std::size_t x, std::size_t y) {
    std::uint32_t p;
    std::memcpy(&p, f.data.data() + (y * f.width + x) * 4, 4);
    return p;
  }

  Xvfb x_;
  std::unique_ptr<XPainter> painter_;
  std::atomic<std::size_t> selected_{0};
  std::atomic<bool> keyframe_{false};
  CapturedFrameSlot slot_;
  CaptureEnvironment env_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_P(CaptureLoopOnX, PublishesTheMonitorAtStreamingSize) {
  const std::uint32_t divisor = GetParam();
  start(divisor);
  CapturedFrame frame = slot_.take_after(0);
  ASSERT_EQ(frame.width, 1280U / divisor);
  ASSERT_EQ(frame.height, 1024U / divisor);
  ASSERT_EQ(frame.data.size(), frame.width * frame.height * 4);
  EXPECT_EQ(pixel(frame, 4 / divisor, 6 / divisor), bgra_of(0xFF0000));
  EXPECT_EQ(pixel(frame, 0, 0), bgra_of(0x000000));
  // Point sampling keeps only the even rows and columns.
  EXPECT_EQ(pixel(frame, 5 / divisor, 7 / divisor), bgra_of(divisor == 1 ? 0x00FF00 : 0xFF0000));
}

INSTANTIATE_TEST_SUITE_P(Divisors, CaptureLoopOnX, ::testing::Values(1U, SOFTWARE_STREAM_DIVISOR),
                         [](const auto& p) { return "divided_by_" + std::to_string(p.param); });

TEST_F(CaptureLoopOnX, StillScreenRepeatsAboutEveryHalfSecondAndAChangeGivesANewImage) {
  start(1);
  CapturedFrame first = slot_.take_after(0);
  Clock::time_point t0 = Clock::now();
  std::uint64_t seq0 = slot_.seq();
  std::this_thread::sleep_for(1600ms);
  std::uint64_t repeats = slot_.seq() - seq0;
  auto periods = (Clock::now() - t0) / 500ms;
  // Loose: every repeat needs 500 ms of stillness; a slow machine may lose one or two.
  EXPECT_LE(repeats, static_cast<std::uint64_t>(periods) + 1);
  EXPECT_GE(repeats, 1U);
  EXPECT_EQ(slot_.take_after(0).data, first.data);

  painter_->fill(B_LEFT + 600, 500, 10, 10, 0x0000FF);
  auto until = Clock::now() + 5s;
  CapturedFrame latest = first;
  while (latest.data == first.data && Clock::now() < until) latest = slot_.take_after(latest.seq);
  ASSERT_NE(latest.data, first.data);
  EXPECT_EQ(pixel(latest, 605, 505), bgra_of(0x0000FF));
}

// The X server goes away under a running capture: every line names why.
// Server and loop share a private network namespace, so no other test's
// server can take over the display number meanwhile.
TEST(CaptureLoopOnLostX, RecreationLinesNameTheLostDisplay) {
  NetNamespace network;
  auto x = std::make_unique<Xvfb>(network);
  setenv("DISPLAY", x->display().c_str(), 1);
  std::atomic<std::size_t> selected{0};
  std::atomic<bool> keyframe{false};
  CapturedFrameSlot slot;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<std::string> err;
  CaptureEnvironment env = stoppable_environment(stop);
  env.print_err = [&](std::string_view line) {
    std::lock_guard guard(lock);
    err.emplace_back(line);
  };
  std::thread loop([&] {
    const int fd = ::open(("/run/netns/" + network.name()).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    if (!entered) return;
    try {
      run_capture_loop(selected, keyframe, slot, 1, env);
    } catch (const ThreadStop&) {
    }
  });
  EXPECT_TRUE(eventually([&] { return slot.seq() > 0; }, 10s));
  const std::string display = x->display();
  x.reset();
  eventually(
      [&] {
        std::lock_guard guard(lock);
        return err.size() >= 3;
      },
      10s);
  stop = true;
  loop.join();
  ASSERT_GE(err.size(), 3U);
  EXPECT_EQ(err[0], "capture error: connection aborted; recreating capturer (streak 3)\u2026");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(err[i], "capture error: cannot open display \"" + display + "\"; recreating capturer (streak " +
                          std::to_string(i + 3) + ")\u2026");
  }
}

}  // namespace
}  // namespace corvel::test

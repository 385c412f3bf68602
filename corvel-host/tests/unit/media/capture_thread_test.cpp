#include "media/capture_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/thread_stop.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::Each;

// One scripted result of next_frame: an image filled with `fill`, no new image, or an error.
struct Step {
  enum Type { Image, None, Error } type = None;
  std::uint8_t fill = 0;
  CaptureErrorKind kind = CaptureErrorKind::Other;
};
Step image(std::uint8_t fill) { return {Step::Image, fill, {}}; }
Step error(CaptureErrorKind kind = CaptureErrorKind::ConnectionReset) { return {Step::Error, 0, kind}; }
const Step NONE{};

struct FakeDisplay {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::deque<Step> steps;  // then no new image for ever
  int opens_left = -1;  // -1: always opens
  // When the display shows a new image, and its fill: a change ends a wait.
  std::map<Clock::duration, std::uint8_t> changes = {};
};

struct Publish {
  Clock::duration at;
  std::uint64_t seq;
};

// Displays, a clock moved only by the loop's sleeps and waits, and the lines printed.
class FakeWorld {
 public:
  std::map<std::size_t, FakeDisplay> displays;
  std::vector<std::pair<Clock::duration, std::size_t>> opens;  // attempts: when, which
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<Publish> publishes;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> wait_bounds;
  std::function<void(Clock::duration)> at_time = [](Clock::duration) {};
  Clock::duration end = 3s;
  // Opens through listings as the system does: each open lists the displays
  // as they are then (none while `outputs_gone`), in index order.
  bool through_listing = false;
  bool outputs_gone = false;

  std::atomic<std::size_t> selected{0};
  std::atomic<bool> keyframe{false};
  CapturedFrameSlot slot;

  // Runs the loop until the clock passes `end`.
  void run(std::uint32_t divisor) {
    // The system's waits, which the fake capturer answers.
    CaptureEnvironment env = system_capture_environment([this] { return list(); });
    if (!through_listing) env.open_monitor_capturer = [this](std::size_t index) { return open(index); };
    env.now = [this] { return start_ + elapsed_; };
    env.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      advance(d);
    };
    env.print_out = [this](std::string_view line) { out.emplace_back(line); };
    env.print_err = [this](std::string_view line) { err.emplace_back(line); };
    try {
      run_capture_loop(selected, keyframe, slot, divisor, env);
    } catch (const ThreadStop& stop) {
      stop_message_ = stop.what();
    }
  }

  const std::string& stop_message() const { return stop_message_; }
  Clock::duration elapsed() const { return elapsed_; }

 private:
  class Fake final : public Capturer {
   public:
    Fake(FakeWorld& world, FakeDisplay& display) : world_(world), display_(display) {}
    std::int64_t width() const override { return width_; }
    std::int64_t height() const override { return height_; }
    FrameOutcome next_frame() override {
      world_.note_publishes();
      if (display_.steps.empty()) return NoNewImage{};
      Step step = display_.steps.front();
      display_.steps.pop_front();
      if (step.type == Step::Error) return CaptureError{step.kind};
      if (step.type == Step::None) return NoNewImage{};
      pixels_.assign(static_cast<std::size_t>(width_ * height_ * 4), step.fill);
      return CaptureImage{pixels_.data(), pixels_.size()};
    }
    // Until the display's next change, or the whole bound.
    ChangeWait wait_for_change(std::chrono::milliseconds max) override {
      world_.wait_bounds.push_back(max);
      auto change = display_.changes.upper_bound(world_.elapsed_);
      if (change == display_.changes.end() || change->first > world_.elapsed_ + max) {
        world_.advance(max);
        return ChangeWait::Unchanged;
      }
      world_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(change->first - world_.elapsed_));
      return ChangeWait::Changed;
    }

   private:
    FakeWorld& world_;
    FakeDisplay& display_;
    std::int64_t width_ = display_.width;
    std::int64_t height_ = display_.height;
    std::vector<std::uint8_t> pixels_;
  };

  class Listing final : public CaptureOutputs {
   public:
    explicit Listing(FakeWorld& world) : world_(world) {}
    std::size_t count() const override { return world_.outputs_gone ? 0 : world_.displays.size(); }
    MonitorRect rect(std::size_t index) const override {
      const FakeDisplay& d = world_.displays.at(index);
      return {0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
    }
    OpenedCapturer open(std::size_t index) override { return world_.open(index); }

   private:
    FakeWorld& world_;
  };

  std::expected<std::unique_ptr<CaptureOutputs>, CaptureError> list() {
    return std::unique_ptr<CaptureOutputs>(std::make_unique<Listing>(*this));
  }

  OpenedCapturer open(std::size_t index) {
    opens.emplace_back(elapsed_, index);
    auto it = displays.find(index);
    if (it == displays.end()) return std::unexpected(CaptureError{CaptureErrorKind::NotFound});
    if (it->second.opens_left == 0) return std::unexpected(CaptureError{CaptureErrorKind::PermissionDenied});
    if (it->second.opens_left > 0) --it->second.opens_left;
    return std::make_unique<Fake>(*this, it->second);
  }

  void advance(std::chrono::milliseconds d) {
    note_publishes();
    const Clock::duration from = elapsed_;
    elapsed_ += d;
    if (elapsed_ > end) stop_thread("end of script");
    for (auto& [index, display] : displays) {
      for (auto it = display.changes.upper_bound(from); it != display.changes.end() && it->first <= elapsed_;
           ++it) {
        display.steps.push_back(image(it->second));
      }
    }
    at_time(elapsed_);
  }

  void note_publishes() {
    std::uint64_t seq = slot.seq();
    if (publishes.empty() ? seq != 0 : publishes.back().seq != seq) publishes.push_back({elapsed_, seq});
  }

  Clock::time_point start_ = Clock::time_point{} + 1000h;
  Clock::duration elapsed_{};
  std::string stop_message_;
};

std::vector<std::uint8_t> bytes_after(CapturedFrameSlot& slot, std::uint64_t seq_before) {
  return slot.take_after(seq_before).data;
}

TEST(CaptureLoop, StillDesktopRepeatsEveryHalfSecondWithTheSameBytes) {
  FakeWorld w;
  w.displays[0] = {64, 32, {NONE, NONE, image(7)}};
  w.end = 2100ms;
  w.run(1);

  ASSERT_EQ(w.out, std::vector<std::string>{"Capturing display 0: 64x32 -> streaming 64x32"});
  ASSERT_EQ(w.publishes.size(), 5U);  // the image at 8 ms, then repeats
  EXPECT_EQ(w.publishes[0].at, 8ms);
  for (std::size_t i = 1; i < w.publishes.size(); ++i) {
    EXPECT_EQ(w.publishes[i].at - w.publishes[i - 1].at, 500ms) << i;
  }
  CapturedFrame frame = w.slot.take_after(0);
  EXPECT_EQ(frame.seq, 5U);
  EXPECT_EQ(frame.data, std::vector<std::uint8_t>(64 * 32 * 4, 7));
  EXPECT_EQ(frame.image_id, 1U);  // repeats are marked as the same image
  // Idle passes wait for a change, 4 ms at most; they never just sleep.
  EXPECT_TRUE(w.sleeps.empty());
  EXPECT_THAT(w.wait_bounds, Each(4ms));
}

TEST(CaptureLoop, AChangeEndsTheIdleWaitAndIsPublishedAtOnce) {
  FakeWorld w;
  // Changes off the 4 ms grid, one of them right after another.
  w.displays[0] = {8, 8, {image(1)}, -1, {{9ms, 2}, {10ms, 3}, {25ms, 4}}};
  w.end = 40ms;
  w.run(1);

  std::vector<Clock::duration> at;
  for (const Publish& p : w.publishes) at.push_back(p.at);
  EXPECT_EQ(at, (std::vector<Clock::duration>{0ms, 9ms, 10ms, 25ms}));
  EXPECT_TRUE(w.sleeps.empty());
  EXPECT_THAT(w.wait_bounds, Each(4ms));
  EXPECT_EQ(bytes_after(w.slot, 3), std::vector<std::uint8_t>(8 * 8 * 4, 4));
}

TEST(CaptureLoop, KeyFrameRequestOnAStillDesktopRepeatsAtOnce) {
  FakeWorld w;
  w.displays[0] = {64, 32, {image(7)}};
  w.end = 1000ms;
  // A viewer asks for a key frame at 100 ms; the encoder takes the request at
  // the next image it gets.
  w.at_time = [&](Clock::duration t) {
    if (t == 100ms) w.keyframe.store(true);
    if (w.slot.seq() == 2) w.keyframe.store(false);
  };
  w.run(1);
  std::vector<Clock::duration> at;
  for (const Publish& p : w.publishes) at.push_back(p.at);
  EXPECT_EQ(at, (std::vector<Clock::duration>{0ms, 100ms, 600ms}));
}

TEST(CaptureLoop, NothingIsRepeatedBeforeTheFirstImage) {
  FakeWorld w;
  w.displays[0] = {8, 8, {}};
  w.end = 1500ms;
  w.run(1);
  EXPECT_TRUE(w.publishes.empty());
}

TEST(CaptureLoop, StartFallsBackToDisplayZeroOrStops) {
  struct Case {
    const char* name;
    bool zero_opens;
    std::string out;
    std::string stop;
  };
  for (const Case& c : std::vector<Case>{
           {"display zero opens", true, "Capturing display 0: 1366x768 -> streaming 683x384",
            "end of script"},
           {"nothing opens", false, "", "failed to start capturer on primary"},
       }) {
    FakeWorld w;
    if (c.zero_opens) w.displays[0] = {1366, 768, {image(1)}};
    w.selected = 4;
    w.end = 100ms;
    w.run(SOFTWARE_STREAM_DIVISOR);
    EXPECT_EQ(w.stop_message(), c.stop) << c.name;
    EXPECT_EQ(w.selected.load(), 0U) << c.name;
    EXPECT_EQ(w.out.empty() ? "" : w.out.front(), c.out) << c.name;
    EXPECT_EQ(w.slot.seq(), c.zero_opens ? 1U : 0U) << c.name;
  }
}

TEST(CaptureLoop, FailedSwitchIsHeldBackForHalfASecondThenTriedAgain) {
  FakeWorld w;
  w.displays[0] = {16, 16, {image(1)}};
  w.end = 700ms;
  w.at_time = [&](Clock::duration t) {
    if (t == 20ms || t == 100ms) w.selected = 5;
  };
  w.run(1);

  std::vector<Clock::duration> tries;
  for (auto [at, index] : w.opens) {
    if (index == 5) tries.push_back(at);
  }
  EXPECT_EQ(tries, (std::vector<Clock::duration>{20ms, 520ms}));
  EXPECT_EQ(w.err, (std::vector<std::string>{"display 5 unavailable; staying on 0",
                                             "display 5 unavailable; staying on 0"}));
  EXPECT_EQ(w.selected.load(), 0U);
  EXPECT_FALSE(w.keyframe.load());
}

TEST(CaptureLoop, SwitchToAnotherSizeStartsOverOnTheNewDisplay) {
  FakeWorld w;
  w.displays[0] = {1920, 1080, {image(1)}};
  w.displays[1] = {1280, 1024, {}};  // still: nothing new at first
  w.end = 1400ms;
  w.at_time = [&](Clock::duration t) {
    if (t == 100ms) w.selected = 1;
    if (t == 1200ms) w.displays[1].steps.push_back(image(9));
  };
  w.run(SOFTWARE_STREAM_DIVISOR);

  EXPECT_EQ(w.out.back(), "Switched capture to display 1: 1280x1024 -> 640x512");
  EXPECT_TRUE(w.keyframe.load());
  // Only the first image before the switch; no repeat until display 1 gave one
  // (then repeats for the key frame that nobody takes here).
  ASSERT_GE(w.publishes.size(), 2U);
  EXPECT_EQ(w.publishes[1].at, 1200ms);
  CapturedFrame frame = w.slot.take_after(1);
  EXPECT_EQ(frame.width, 640U);
  EXPECT_EQ(frame.height, 512U);
  EXPECT_EQ(frame.data, std::vector<std::uint8_t>(640 * 512 * 4, 9));
}

TEST(CaptureLoop, ThirdErrorInARowRecreatesTheCapturer) {
  struct Case {
    const char* name;
    std::int64_t width_after;  // size of the display when opened again
    std::size_t repeat_width;
    std::uint8_t repeat_fill;  // a kept buffer still holds the image
  };
  for (const Case& c : std::vector<Case>{{"same size", 32, 32, 5}, {"other size", 40, 40, 0}}) {
    FakeWorld w;
    w.displays[0] = {32, 16, {image(5), error(), NONE, error(), error()}, 1};
    w.end = 1200ms;
    w.at_time = [&](Clock::duration) {
      if (w.displays[0].opens_left == 0) {
        w.displays[0].width = c.width_after;
        w.displays[0].opens_left = -1;
      }
    };
    w.run(1);

    EXPECT_EQ(
        w.err,
        std::vector<std::string>{"capture error: connection reset; recreating capturer (streak 3)\u2026"})
        << c.name;
    EXPECT_EQ(w.opens.size(), 2U) << c.name;
    EXPECT_TRUE(w.keyframe.load()) << c.name;
    EXPECT_EQ(w.out.size(), 1U) << c.name;  // no switch line
    // Still published: the buffer is repeated without a new image.
    ASSERT_GE(w.publishes.size(), 2U) << c.name;
    CapturedFrame repeat = w.slot.take_after(1);
    EXPECT_EQ(repeat.width, c.repeat_width) << c.name;
    EXPECT_EQ(repeat.data, std::vector<std::uint8_t>(c.repeat_width * 16 * 4, c.repeat_fill)) << c.name;
  }
}

// A change of resolution (or rotation, scaling, layout) ends the duplication:
// the re-created capture opens the same display at its new size.
TEST(CaptureLoop, RecreationAfterADisplayChangeOpensItsNewSize) {
  FakeWorld w;
  w.through_listing = true;
  const Step reset = error(CaptureErrorKind::ConnectionReset);
  w.displays[0] = {1920, 1080, {}};
  w.displays[1] = {1280, 1024, {image(2), reset, reset, reset}};
  w.selected = 1;
  w.end = 600ms;
  bool changed = false;
  w.at_time = [&](Clock::duration) {
    if (changed || w.err.empty()) return;
    changed = true;
    w.displays[1].width = 1600;
    w.displays[1].height = 900;
    w.displays[1].steps.push_back(image(3));
  };
  w.run(SOFTWARE_STREAM_DIVISOR);

  EXPECT_EQ(w.err, std::vector<std::string>{
                       "capture error: connection reset; recreating capturer (streak 3)\u2026"});
  EXPECT_EQ(w.out, std::vector<std::string>{"Capturing display 1: 1280x1024 -> streaming 640x512"});
  EXPECT_EQ(w.selected.load(), 1U);
  CapturedFrame frame = w.slot.take_after(1);
  EXPECT_EQ(frame.width, 800U);
  EXPECT_EQ(frame.height, 450U);
  EXPECT_EQ(frame.data, std::vector<std::uint8_t>(800 * 450 * 4, 3));
}

// While a remote session reconnects the system lists no output: the lines say
// so, and capture comes back at the session's new size.
TEST(CaptureLoop, RecreationWhileNoOutputIsListedNamesThatAndRecovers) {
  FakeWorld w;
  w.through_listing = true;
  const Step aborted = error(CaptureErrorKind::ConnectionAborted);
  w.displays[0] = {1920, 1080, {image(1), aborted, aborted, aborted}};
  w.end = 1200ms;
  w.at_time = [&](Clock::duration t) {
    if (w.err.size() == 1 && !w.outputs_gone && w.displays[0].width == 1920) w.outputs_gone = true;
    if (t >= 800ms && w.outputs_gone) {
      w.outputs_gone = false;
      w.displays[0] = {1280, 720, {image(4)}};
    }
  };
  w.run(1);

  ASSERT_GE(w.err.size(), 3U);
  EXPECT_EQ(w.err[0], "capture error: connection aborted; recreating capturer (streak 3)\u2026");
  for (std::size_t i = 1; i < w.err.size(); ++i) {
    EXPECT_EQ(w.err[i], "capture error: no display 0; recreating capturer (streak " + std::to_string(i + 3) +
                            ")\u2026");
  }
  CapturedFrame frame = w.slot.take_after(w.slot.seq() - 1);
  EXPECT_EQ(frame.width, 1280U);
  EXPECT_EQ(frame.data, std::vector<std::uint8_t>(1280 * 720 * 4, 4));
}

TEST(CaptureLoop, ErrorsBelowTheStreakOnlyPause) {
  FakeWorld w;
  w.displays[0] = {8, 8, {error(), error(), image(1), error(), error(), image(2)}};
  w.end = 300ms;
  w.run(1);
  EXPECT_TRUE(w.err.empty());
  EXPECT_EQ(w.opens.size(), 1U);
  EXPECT_EQ(w.publishes.front().at, 120ms);  // two 60 ms pauses
  EXPECT_EQ(bytes_after(w.slot, 1), std::vector<std::uint8_t>(8 * 8 * 4, 2));
}

TEST(CaptureLoop, RecreationFallsBackToDisplayZeroWithoutSwitchLine) {
  FakeWorld w;
  w.displays[0] = {20, 10, {image(3)}};
  w.displays[1] = {30, 10, {image(1), error(), error(), error()}, 1};
  w.selected = 1;
  w.end = 600ms;
  w.run(1);

  EXPECT_EQ(w.out, std::vector<std::string>{"Capturing display 1: 30x10 -> streaming 30x10"});
  EXPECT_EQ(w.selected.load(), 0U);
  EXPECT_TRUE(w.keyframe.load());
  CapturedFrame frame = w.slot.take_after(1);
  EXPECT_EQ(frame.width, 20U);
  EXPECT_EQ(frame.data, std::vector<std::uint8_t>(20 * 10 * 4, 3));
}

TEST(CaptureLoop, RecreationThatFailsEverywhereTriesAgainAtTheNextError) {
  FakeWorld w;
  w.displays[0] = {8, 8, {image(1), error(), error(), error(CaptureErrorKind::Interrupted)}, 1};
  w.at_time = [&](Clock::duration t) {
    if (t >= 600ms && w.displays[0].opens_left == 0) w.displays[0] = {8, 8, {image(4)}, -1};
  };
  w.end = 900ms;
  w.run(1);

  EXPECT_EQ(w.err, (std::vector<std::string>{
                       "capture error: operation interrupted; recreating capturer (streak 3)\u2026",
                       // Then the reason the re-creation failed.
                       "capture error: permission denied; recreating capturer (streak 4)\u2026",
                       "capture error: permission denied; recreating capturer (streak 5)\u2026",
                   }));
  EXPECT_EQ(w.selected.load(), 0U);
  EXPECT_EQ(bytes_after(w.slot, w.slot.seq() - 1), std::vector<std::uint8_t>(8 * 8 * 4, 4));
}

}  // namespace
}  // namespace corvel

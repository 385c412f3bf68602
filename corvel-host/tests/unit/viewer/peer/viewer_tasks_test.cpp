#include "viewer/peer/viewer_tasks.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "async/paced_task.h"
#include "support/fake_data_channel.h"
#include "test/eventually.h"
#include "viewer/channels/abr_loop.h"
#include "viewer/channels/audio_sender.h"
#include "viewer/channels/video_sender.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

struct WaitCase {
  const char* name;
  std::optional<std::chrono::milliseconds> set_after;  // none: never set
  bool result;
};

class WaitAuthenticated : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitAuthenticated, SeesTheFlagOnlyWhilePolling) {
  boost::asio::thread_pool pool(2);
  auto viewer = std::make_shared<ViewerState>();
  PeerTiming timing;
  timing.auth_wait_polls = 30;
  timing.auth_wait_poll_interval = 10ms;
  std::promise<bool> result;
  wait_authenticated(pool.get_executor(), viewer, timing, [&](bool ok) { result.set_value(ok); });
  auto future = result.get_future();
  if (GetParam().set_after) {
    std::this_thread::sleep_for(*GetParam().set_after);
    viewer->authenticated.store(true);
  }
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), GetParam().result);
  if (!GetParam().set_after) viewer->authenticated.store(true);
  pool.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitAuthenticated,
                         ::testing::Values(WaitCase{"already_set", 0ms, true},
                                           WaitCase{"set_while_polling", 55ms, true},
                                           WaitCase{"set_after_the_last_look", 1500ms, false},
                                           WaitCase{"never_set", std::nullopt, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CtrlReports, AfterARestTheFirstPositionIsTheCurrentOne) {
  boost::asio::thread_pool pool(2);
  SharedState state = make_shared_state(Config{});
  const RtcHostContext host = make_rtc_host_context(state);
  state.cursor_pixel_pos->store((std::uint64_t{1} << 32) | 1);  // where the pointer was before the rest
  // A tracker that rests because nothing read, then samples once when woken.
  std::thread tracker([&] {
    state.cursor_demand->rest_while_unused();
    std::this_thread::sleep_for(20ms);  // a slow pointer query
    state.cursor_pixel_pos->store((std::uint64_t{640} << 32) | 480);
    state.cursor_demand->sampled();
  });
  ASSERT_TRUE(test::eventually([&] { return state.cursor_demand->resting(); }));

  auto viewer = std::make_shared<ViewerState>();
  viewer->authenticated.store(true);
  auto ctrl = std::make_shared<test::FakeDataChannel>();
  run_ctrl_reports(pool.get_executor(), viewer, host, PeerTiming{}, ctrl, ConnectionEnd{});
  EXPECT_TRUE(test::eventually([&] { return ctrl->texts().size() >= 3; }));
  tracker.join();
  ctrl->is_gone = true;
  pool.join();
  const std::vector<std::string> texts = ctrl->texts();
  ASSERT_GE(texts.size(), 3U);
  EXPECT_EQ(texts[2], "cur 640 480");
  EXPECT_EQ(texts.size(), 3U);  // the stale position was never sent
}

// A pass that ends a long pause early comes only from a wake; the io
// context runs only what is ready, so no timer can stand in for one.
TEST(PacedTask, AWakeCutsThePauseShortAndEndsWithTheTask) {
  boost::asio::io_context io;
  int passes = 0;
  TaskWake wake;
  bool woken_inside = false;
  wake = run_paced(
      io.get_executor(),
      [&]() -> TaskPause {
        ++passes;
        if (passes == 2) woken_inside = wake();  // during a pass: the next one follows it
        if (passes == 3) return std::nullopt;
        return std::chrono::hours(1);
      },
      [](const std::exception_ptr&) {});
  io.poll();
  EXPECT_EQ(passes, 1);
  io.restart();
  io.poll();
  EXPECT_EQ(passes, 1);  // still pausing
  EXPECT_TRUE(wake());
  io.restart();
  io.poll();
  EXPECT_TRUE(woken_inside);
  EXPECT_EQ(passes, 3);
  EXPECT_FALSE(wake());  // the task has ended
}

// An io_context run by hand on the test's thread, behind an executor on which
// a submission from any other thread waits until the test has run what it
// submitted and all that followed: an I/O thread that gets there first.
struct HandRunContext {
  boost::asio::io_context io;
  std::thread::id runner = std::this_thread::get_id();
  std::promise<void> submitted;
  std::promise<void> ran;

  class Executor {
   public:
    explicit Executor(HandRunContext& context) : context_(&context) {}
    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
      return context_->io;
    }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
      return boost::asio::execution::blocking.never;
    }
    Executor require(boost::asio::execution::blocking_t::never_t) const { return *this; }
    template <class F>
    void execute(F f) const {
      boost::asio::post(context_->io, std::move(f));
      if (std::this_thread::get_id() == context_->runner) return;
      context_->submitted.set_value();
      context_->ran.get_future().wait();
    }
    friend bool operator==(const Executor&, const Executor&) noexcept = default;

   private:
    HandRunContext* context_;
  };
};

// Notes the thread its holder dies on.
struct DeathWatch {
  std::optional<std::thread::id>& died_on;
  ~DeathWatch() { died_on = std::this_thread::get_id(); }
};

// A wake that finds the task alive may hold its last reference once the task
// ends meanwhile; the task still dies where its passes run, never on the
// waking thread.
TEST(PacedTask, ATaskThatEndsDuringAWakeDiesOnItsOwnThread) {
  HandRunContext context;
  std::optional<std::thread::id> died_on;
  int passes = 0;
  const TaskWake wake = run_paced(
      HandRunContext::Executor(context),
      [&passes, watch = std::make_shared<DeathWatch>(died_on)]() -> TaskPause {
        if (++passes == 1) return std::chrono::hours(1);
        return std::nullopt;
      },
      [](const std::exception_ptr&) {});
  context.io.poll();
  ASSERT_EQ(passes, 1);

  bool woken = false;
  std::jthread publisher([&] { woken = wake(); });
  ASSERT_EQ(context.submitted.get_future().wait_for(10s), std::future_status::ready);
  context.io.restart();
  context.io.poll();  // the woken last pass, while the wake has not returned
  EXPECT_EQ(passes, 2);
  context.ran.set_value();
  publisher.join();

  EXPECT_TRUE(woken);
  EXPECT_EQ(died_on, std::this_thread::get_id());
  EXPECT_FALSE(wake());
}

// A connection as its tasks see it: how often it was closed.
struct CountingPort final : CtrlPort {
  bool send_text(std::string_view) override { return true; }
  std::optional<std::string> local_description_sdp() override { return std::nullopt; }
  void close() override { ++closes; }
  std::atomic<int> closes{0};
};

// A channel whose every call throws, as a broken invariant below it would.
struct ThrowingChannel final : DataChannel {
  bool send_text(std::string_view) override { throw std::runtime_error("broken channel"); }
  bool send_bytes(std::span<const std::uint8_t>) override { throw std::runtime_error("broken channel"); }
  std::uint64_t buffered_amount() override { throw std::runtime_error("broken channel"); }
  bool gone() override { throw std::runtime_error("broken channel"); }
};

using TaskStart = std::function<void(boost::asio::any_io_executor, const RtcHostContext&,
                                     std::shared_ptr<ViewerState>, DataChannelPtr, ConnectionEnd)>;
struct TaskCase {
  const char* name;
  TaskStart start;
};

class TaskException : public ::testing::TestWithParam<TaskCase> {};

TEST_P(TaskException, EndsOnlyItsConnectionWithOneLine) {
  boost::asio::thread_pool pool(1);  // the failing task and the other connection share the thread
  SharedState state = make_shared_state(Config{});
  const RtcHostContext host = make_rtc_host_context(state);
  state.audio_wanted->store(true);
  state.opus_queue->push({1, 2, 3});
  auto viewer = std::make_shared<ViewerState>();
  viewer->authenticated.store(true);
  auto broken = std::make_shared<CountingPort>();
  auto other = std::make_shared<CountingPort>();

  // The other connection's task: a pass every millisecond until told to end.
  std::atomic<int> other_passes{0};
  std::atomic<bool> other_ends{false};
  run_paced(
      pool.get_executor(),
      [&]() -> TaskPause {
        if (other_ends.load()) return std::nullopt;
        ++other_passes;
        return 1ms;
      },
      ConnectionEnd(other));

  testing::internal::CaptureStderr();
  GetParam().start(pool.get_executor(), host, viewer, std::make_shared<ThrowingChannel>(),
                   ConnectionEnd(broken));
  const bool closed = test::eventually([&] { return broken->closes.load() > 0; }, 5s);
  const int passes_then = other_passes.load();
  const bool other_served = test::eventually([&] { return other_passes.load() > passes_then + 20; }, 5s);
  other_ends.store(true);
  pool.join();
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(closed);
  EXPECT_TRUE(other_served);
  EXPECT_EQ(broken->closes.load(), 1);
  EXPECT_EQ(other->closes.load(), 0);
  EXPECT_EQ(errors, connection_error_line("broken channel") + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, TaskException,
    ::testing::Values(
        TaskCase{"video_sender",
                 [](auto ex, const RtcHostContext& h, auto viewer, DataChannelPtr ch, ConnectionEnd end) {
                   video_send_task(ex,
                                   VideoSources{viewer, h.jpeg_latest, h.encoded_video, h.shed_counter,
                                                h.keyframe_request},
                                   ch, end);
                 }},
        TaskCase{"audio_sender",
                 [](auto ex, const RtcHostContext& h, auto, DataChannelPtr ch, ConnectionEnd end) {
                   audio_send_task(ex, h.audio_wanted, h.opus_queue, ch, end);
                 }},
        TaskCase{"ctrl_reports",
                 [](auto ex, const RtcHostContext& h, auto viewer, DataChannelPtr ch, ConnectionEnd end) {
                   run_ctrl_reports(ex, viewer, h, PeerTiming{}, ch, end);
                 }},
        TaskCase{"bitrate_controller", [](auto ex, const RtcHostContext& h, auto, DataChannelPtr ch,
                                          ConnectionEnd end) { start_abr_controller(ex, ch, h, end); }},
        TaskCase{"auth_watchdog",
                 [](auto ex, const RtcHostContext&, auto, DataChannelPtr, ConnectionEnd end) {
                   // Its close is the one that throws.
                   struct ThrowingPort final : CtrlPort {
                     bool send_text(std::string_view) override { return true; }
                     std::optional<std::string> local_description_sdp() override { return std::nullopt; }
                     void close() override { throw std::runtime_error("broken channel"); }
                   };
                   static auto port = std::make_shared<ThrowingPort>();
                   PeerTiming timing;
                   timing.auth_watchdog_delay = 1ms;
                   start_auth_watchdog(ex, std::make_shared<ViewerState>(), timing, port, end);
                 }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace corvel

#include "viewer/viewer_tasks.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_data_channel.h"
#include "test/eventually.h"
#include "viewer/webrtc_host.h"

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
  run_ctrl_reports(pool.get_executor(), viewer, host, PeerTiming{}, ctrl);
  EXPECT_TRUE(test::eventually([&] { return ctrl->texts().size() >= 3; }));
  tracker.join();
  ctrl->is_gone = true;
  pool.join();
  const std::vector<std::string> texts = ctrl->texts();
  ASSERT_GE(texts.size(), 3U);
  EXPECT_EQ(texts[2], "cur 640 480");
  EXPECT_EQ(texts.size(), 3U);  // the stale position was never sent
}

TEST(BuildPeerConnection, FailsWithoutInstalledHooks) {
  SharedState state = make_shared_state(Config{});
  std::promise<Result<PeerConnectionPtr>> built;
  build_peer_connection(make_rtc_host_context(state), std::make_shared<SignalOutbox>(),
                        std::make_shared<TurnCredSlot>(),
                        [&](Result<PeerConnectionPtr> r) { built.set_value(std::move(r)); });
  auto future = built.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(future.get().has_value());
}

}  // namespace
}  // namespace corvel

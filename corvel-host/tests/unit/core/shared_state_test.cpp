#include "core/shared_state.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(SharedState, StartsWithNobodyWantingMedia) {
  SharedState s = make_shared_state(Config{});
  EXPECT_FALSE(s.jpeg_wanted->load());
  EXPECT_FALSE(s.audio_wanted->load());
  EXPECT_EQ(s.target_bitrate->load(), INITIAL_TARGET_BITRATE);
  EXPECT_EQ(s.encoded_video->generation(), 0U);
  EXPECT_EQ(s.displays->size(), 1U);
  EXPECT_EQ(s.displays->front(), DEFAULT_MONITOR);
}

TEST(SharedState, ContextSharesMembersNotCopies) {
  SharedState s = make_shared_state(Config{});
  RtcHostContext ctx = make_rtc_host_context(s);
  ctx.encoded_video->publish({1, 2, 3}, true);
  EXPECT_EQ(s.encoded_video->generation(), 1U);
  ctx.input_tx.send(LeftUp{});
  auto event = s.input_rx->try_receive();
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(std::holds_alternative<LeftUp>(*event));
}

}  // namespace
}  // namespace corvel

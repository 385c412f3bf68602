#include "viewer/channels/video_sender.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "codec/encoded_frame.h"
#include "support/fake_data_channel.h"
#include "support/test_channel_env.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::FakeDataChannel;
using test::eventually;

Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

struct Chunk {
  std::uint16_t frame_id, index, count;
  std::uint8_t flags;
  std::size_t payload;
};

Chunk parse(const std::vector<std::uint8_t>& m) {
  EXPECT_GE(m.size(), 8U);
  EXPECT_EQ(m[7], 0);
  return {static_cast<std::uint16_t>(m[0] | m[1] << 8), static_cast<std::uint16_t>(m[2] | m[3] << 8),
          static_cast<std::uint16_t>(m[4] | m[5] << 8), m[6], m.size() - 8};
}

// Joins the payloads of a frame's chunks (in order).
Bytes payload(const std::vector<std::vector<std::uint8_t>>& messages) {
  Bytes out;
  for (const auto& m : messages) out.insert(out.end(), m.begin() + 8, m.end());
  return out;
}

struct FramingCase {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> payloads;  // per message
};

class ChunkFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(ChunkFraming, CutsIntoChunksBehindTheHeader) {
  FakeDataChannel channel;
  const Bytes frame = pattern(GetParam().size);
  ASSERT_TRUE(send_chunked_frame(frame, channel, 0xBEEF, 1));
  const auto sent = channel.binaries();
  ASSERT_EQ(sent.size(), GetParam().payloads.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Chunk c = parse(sent[i]);
    EXPECT_EQ(c.frame_id, 0xBEEF);
    EXPECT_EQ(c.index, i);
    EXPECT_EQ(c.count, sent.size());
    EXPECT_EQ(c.flags, 1);
    EXPECT_EQ(c.payload, GetParam().payloads[i]);
  }
  EXPECT_EQ(payload(sent), frame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkFraming,
                         ::testing::Values(FramingCase{"empty", 0, {}}, FramingCase{"one_byte", 1, {1}},
                                           FramingCase{"exactly_one_chunk", 16'000, {16'000}},
                                           FramingCase{"one_byte_over", 16'001, {16'000, 1}},
                                           FramingCase{
                                               "three_and_a_bit", 48'005, {16'000, 16'000, 16'000, 5}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ChunkFraming, HeaderBytesAreLittleEndian) {
  const VideoChunkHeader h{0x0102, 0x0304, 0x0506, 0};
  EXPECT_EQ(h.bytes(), (std::array<std::uint8_t, 8>{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0, 0}));
  FakeDataChannel channel;
  ASSERT_TRUE(send_chunked_frame(pattern(16'000), channel, 1, 0));
  EXPECT_EQ(channel.binaries().at(0).size(), 16'008U);
}

TEST(ChunkFraming, StopsAtTheFirstRefusedSend) {
  FakeDataChannel channel;
  channel.accept_remaining = 1;
  EXPECT_FALSE(send_chunked_frame(pattern(40'000), channel, 1, 0));
  EXPECT_EQ(channel.binaries().size(), 1U);
}

// Every publish calls each reader's wake, after the frame is in; a wake
// that reports its reader gone is not called again.
TEST(EncodedVideoSlot, EachPublishWakesUntilTheReaderIsGone) {
  EncodedVideoSlot slot;
  std::vector<std::uint64_t> seen_by_lasting;
  int gone_calls = 0;
  slot.wake_on_publish([&] {
    seen_by_lasting.push_back(slot.generation());
    return true;
  });
  slot.wake_on_publish([&] {
    ++gone_calls;
    return false;
  });
  slot.publish(pattern(4), true);
  slot.publish(pattern(4), false);
  EXPECT_EQ(seen_by_lasting, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(gone_calls, 1);
}

// One sender over its own slots and channel, driven pass by pass.
struct SenderFixture {
  std::shared_ptr<ViewerState> viewer = std::make_shared<ViewerState>();
  std::shared_ptr<JpegLatest> jpeg = std::make_shared<JpegLatest>();
  std::shared_ptr<EncodedVideoSlot> slot = std::make_shared<EncodedVideoSlot>();
  std::shared_ptr<std::atomic<std::uint32_t>> shed = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<std::atomic<bool>> keyframe_request = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>();
  VideoSendTask task{sources(), channel};

  VideoSources sources() const { return VideoSources{viewer, jpeg, slot, shed, keyframe_request}; }

  void publish(std::size_t size, bool key) { slot->publish(pattern(size), key); }
  std::vector<Chunk> chunks() const {
    std::vector<Chunk> out;
    for (const auto& m : channel->binaries()) out.push_back(parse(m));
    return out;
  }
};

struct ShedCase {
  const char* name;
  bool jpeg;
  bool key;
  std::uint64_t buffered;
  bool sent;
  std::uint32_t shed;
  std::chrono::milliseconds pause;
};

class ShedThresholds : public ::testing::TestWithParam<ShedCase> {};

TEST_P(ShedThresholds, SkipOrSendAtTheBoundary) {
  const ShedCase& c = GetParam();
  SenderFixture f;
  f.viewer->jpeg_mode = c.jpeg;
  if (!c.jpeg) {
    f.publish(10, true);  // the stream starts with a key frame
    ASSERT_EQ(f.task.pass(), 0ms);
  }
  const std::size_t before = f.channel->binaries().size();
  if (c.jpeg)
    f.jpeg->publish(pattern(100));
  else
    f.publish(100, c.key);
  f.channel->buffered = c.buffered;
  EXPECT_EQ(f.task.pass(), c.pause);
  EXPECT_EQ(f.channel->binaries().size() - before, c.sent ? 1U : 0U);
  EXPECT_EQ(f.shed->load(), c.shed);
  if (c.sent) {
    EXPECT_EQ(f.chunks().back().flags, c.jpeg || c.key ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ShedThresholds,
                         ::testing::Values(ShedCase{"jpeg_below", true, false, 599'999, true, 0, 45ms},
                                           ShedCase{"jpeg_at", true, false, 600'000, false, 1, 45ms},
                                           ShedCase{"delta_at", false, false, 600'000, true, 0, 0ms},
                                           ShedCase{"delta_above", false, false, 600'001, false, 1, 3ms},
                                           ShedCase{"key_at", false, true, 1'200'000, true, 0, 0ms},
                                           ShedCase{"key_above", false, true, 1'200'001, false, 2, 3ms}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(VideoSendTask, SendsEachGenerationOnceAndNeverASkippedOne) {
  SenderFixture f;
  EXPECT_EQ(f.task.pass(), 2ms);  // nothing published yet
  f.slot->publish({}, true);
  EXPECT_EQ(f.task.pass(), 2ms);  // an empty frame is nothing to send
  f.publish(10, true);
  EXPECT_EQ(f.task.pass(), 0ms);
  EXPECT_EQ(f.task.pass(), 2ms);  // same generation: not again
  f.publish(10, false);
  f.channel->buffered = 700'000;
  EXPECT_EQ(f.task.pass(), 3ms);  // skipped
  f.channel->buffered = 0;
  EXPECT_EQ(f.task.pass(), 2ms);  // and not sent later
  f.publish(20, false);
  EXPECT_EQ(f.task.pass(), 0ms);
  const auto c = f.chunks();
  ASSERT_EQ(c.size(), 2U);
  EXPECT_EQ(c[0].frame_id, 1);
  EXPECT_EQ(c[0].flags, 1);
  EXPECT_EQ(c[1].frame_id, 2);  // the skipped frame took no number
  EXPECT_EQ(c[1].flags, 0);
  EXPECT_EQ(c[1].payload, 20U);
}

TEST(VideoSendTask, ModeSwitchKeepsNumbersAndTheLastGeneration) {
  SenderFixture f;
  f.publish(10, true);
  EXPECT_EQ(f.task.pass(), 0ms);

  f.viewer->jpeg_mode = true;
  EXPECT_EQ(f.task.pass(), 45ms);  // no JPEG made yet
  f.jpeg->publish(pattern(30));
  EXPECT_EQ(f.task.pass(), 45ms);
  EXPECT_EQ(f.task.pass(), 45ms);  // the same image again, with a new number

  f.viewer->jpeg_mode = false;
  EXPECT_EQ(f.task.pass(), 2ms);  // the frame sent before the switch is not sent again
  f.publish(11, false);
  EXPECT_EQ(f.task.pass(), 0ms);

  const auto c = f.chunks();
  ASSERT_EQ(c.size(), 4U);
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].frame_id, i + 1);
  EXPECT_EQ(c[1].flags, 1);
  EXPECT_EQ(c[1].payload, 30U);
  EXPECT_EQ(c[2].payload, 30U);
  EXPECT_EQ(c[3].payload, 11U);
}

TEST(VideoSendTask, SwitchBackSendsAFrameThatArrivedDuringJpeg) {
  SenderFixture f;
  f.viewer->jpeg_mode = true;
  f.publish(12, true);
  EXPECT_EQ(f.task.pass(), 45ms);
  f.viewer->jpeg_mode = false;
  EXPECT_EQ(f.task.pass(), 0ms);
  ASSERT_EQ(f.chunks().size(), 1U);
  EXPECT_EQ(f.chunks()[0].payload, 12U);
}

TEST(VideoSendTask, DeltaFramesBeforeTheFirstKeyFrameAreNotSent) {
  SenderFixture f;
  f.publish(10, false);  // published before this viewer's key frame was asked for
  EXPECT_EQ(f.task.pass(), 2ms);
  f.publish(11, false);
  EXPECT_EQ(f.task.pass(), 2ms);
  f.publish(12, true);
  EXPECT_EQ(f.task.pass(), 0ms);
  f.publish(13, false);
  EXPECT_EQ(f.task.pass(), 0ms);
  const auto c = f.chunks();
  ASSERT_EQ(c.size(), 2U);
  EXPECT_EQ(c[0].frame_id, 1);
  EXPECT_EQ(c[0].flags, 1);
  EXPECT_EQ(c[0].payload, 12U);
  EXPECT_EQ(c[1].payload, 13U);
  EXPECT_EQ(f.shed->load(), 0U);  // not congestion
}

TEST(VideoSendTask, ASkippedFirstKeyFrameIsAskedForAgainAtOnce) {
  SenderFixture f;
  f.publish(10, true);
  f.channel->buffered = 1'200'001;
  EXPECT_EQ(f.task.pass(), 3ms);
  EXPECT_EQ(f.shed->load(), 2U);
  EXPECT_TRUE(f.keyframe_request->exchange(false));  // as the encoder consumes it
  f.channel->buffered = 0;
  f.publish(11, false);  // made before the request reached the encoder
  EXPECT_EQ(f.task.pass(), 2ms);
  f.publish(12, true);
  EXPECT_EQ(f.task.pass(), 0ms);
  ASSERT_EQ(f.chunks().size(), 1U);
  EXPECT_EQ(f.chunks()[0].payload, 12U);
  EXPECT_EQ(f.chunks()[0].flags, 1);

  // Once the viewer has a key frame, a shed one is left to the encoder's own.
  f.publish(13, true);
  f.channel->buffered = 1'200'001;
  EXPECT_EQ(f.task.pass(), 3ms);
  EXPECT_EQ(f.shed->load(), 4U);
  EXPECT_FALSE(f.keyframe_request->load());
}

TEST(VideoSendTask, FrameNumbersWrapAfter65535) {
  SenderFixture f;
  f.viewer->jpeg_mode = true;
  f.jpeg->publish(pattern(1));
  for (int i = 0; i < 65'537; ++i) ASSERT_EQ(f.task.pass(), 45ms);
  const auto sent = f.channel->binaries();
  ASSERT_EQ(sent.size(), 65'537U);
  EXPECT_EQ(parse(sent[0]).frame_id, 1);
  EXPECT_EQ(parse(sent[65'534]).frame_id, 65'535);
  EXPECT_EQ(parse(sent[65'535]).frame_id, 0);
  EXPECT_EQ(parse(sent[65'536]).frame_id, 1);
}

TEST(VideoSendTask, EndsWhenGoneOrASendFails) {
  for (const bool jpeg : {false, true}) {
    SenderFixture f;
    f.viewer->jpeg_mode = jpeg;
    EXPECT_TRUE(f.task.pass().has_value());
    f.channel->is_gone = true;  // nothing new to send, but the connection ended
    EXPECT_EQ(f.task.pass(), std::nullopt) << jpeg;
  }
  SenderFixture f;
  f.publish(20'000, true);
  f.channel->accept_remaining = 1;  // the channel closes in the middle of a frame
  EXPECT_EQ(f.task.pass(), std::nullopt);
  EXPECT_EQ(f.channel->binaries().size(), 1U);
}

class SenderWakeEntry : public ::testing::TestWithParam<bool> {};

// Only a running sender keeps a wake in the slot: the tasks of channels that
// were opened and ended again leave at the next publish, in either mode.
TEST_P(SenderWakeEntry, AnEndedSenderLeavesTheSlot) {
  SenderFixture f;
  f.viewer->jpeg_mode = GetParam();
  boost::asio::io_context io;
  video_send_task(io.get_executor(), f.sources(), f.channel, ConnectionEnd{});
  std::vector<std::shared_ptr<FakeDataChannel>> reopened(3);
  for (auto& channel : reopened) {
    channel = std::make_shared<FakeDataChannel>();
    channel->is_gone = true;  // its first pass ends the task
    video_send_task(io.get_executor(), f.sources(), channel, ConnectionEnd{});
  }
  io.poll();  // every first pass; the running sender pauses
  for (const auto& channel : reopened) ASSERT_EQ(channel.use_count(), 1) << "its task has ended";
  EXPECT_EQ(f.slot->wake_count(), 4U);
  f.publish(10, true);
  EXPECT_EQ(f.slot->wake_count(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Modes, SenderWakeEntry, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "jpeg" : "stream"); });

// The open handler on a real executor.
struct OpenFixture {
  boost::asio::thread_pool pool{2};
  SharedState state = make_shared_state(Config{});
  std::shared_ptr<ViewerState> viewer = std::make_shared<ViewerState>();
  std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>();

  ChannelEnv env() {
    return test::test_channel_env(pool.get_executor(), viewer, make_rtc_host_context(state), 20);
  }
  ~OpenFixture() {
    channel->is_gone = true;
    pool.join();
  }
};

TEST(VideoOpenHandler, AuthenticatedViewerStreamsUntilGone) {
  OpenFixture f;
  f.viewer->authenticated = true;
  testing::internal::CaptureStdout();
  video_open_handler(f.env(), f.channel);
  f.state.encoded_video->publish(pattern(100), true);
  const bool sent = eventually([&] { return f.channel->binaries().size() == 1; });
  f.channel->is_gone = true;
  // Every task holding the channel lets it go.
  const bool released = eventually([&] { return f.channel.use_count() == 1; });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(released);
  EXPECT_TRUE(f.state.keyframe_request->load());
  EXPECT_NE(out.find("webrtc: video channel open \xE2\x80\x94 streaming\n"), std::string::npos) << out;
}

TEST(VideoOpenHandler, ViewerNotAuthenticatedInTimeGetsNothing) {
  OpenFixture f;
  testing::internal::CaptureStdout();
  video_open_handler(f.env(), f.channel);
  std::this_thread::sleep_for(400ms);  // the wait gave up after 200 ms
  f.viewer->authenticated = true;
  f.state.encoded_video->publish(pattern(100), true);
  std::this_thread::sleep_for(600ms);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(f.channel->sent().empty());
  EXPECT_FALSE(f.state.keyframe_request->load());
  EXPECT_EQ(f.channel.use_count(), 1);  // no sender and no controller holds it
  EXPECT_EQ(out.find("video channel open"), std::string::npos) << out;
  EXPECT_EQ(out.find("abr "), std::string::npos) << out;
}

}  // namespace
}  // namespace corvel

#include "viewer/channels/audio_sender.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_data_channel.h"
#include "support/test_channel_env.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::FakeDataChannel;
using Packet = std::vector<std::uint8_t>;

Packet packet(std::uint64_t n) { return Packet{0x01, 0x00, static_cast<std::uint8_t>(n), 0, 0, 0, 0xAA}; }

// The packet numbers (third byte) a channel received, in order.
std::vector<int> numbers(const FakeDataChannel& channel) {
  std::vector<int> out;
  for (const auto& m : channel.binaries()) out.push_back(m.at(2));
  return out;
}

std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

struct AudioFixture {
  std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<OpusPacketQueue> queue = std::make_shared<OpusPacketQueue>();
  std::uint64_t pushed = 0;

  void push(int count) {
    for (int i = 0; i < count; ++i) queue->push(packet(++pushed));
  }
};

struct Sender {
  explicit Sender(AudioFixture& f) : task(f.wanted, f.queue, channel) {}
  std::shared_ptr<FakeDataChannel> channel = std::make_shared<FakeDataChannel>();
  AudioSendTask task;
};

struct BacklogCase {
  const char* name;
  int batch;
  std::uint64_t buffered;
  std::vector<int> sent;
};

class AudioBacklog : public ::testing::TestWithParam<BacklogCase> {};

TEST_P(AudioBacklog, KeepsTheNewestThreeOnlyAboveTheLimit) {
  AudioFixture f;
  Sender s(f);
  f.push(GetParam().batch);
  s.channel->buffered = GetParam().buffered;
  EXPECT_EQ(s.task.pass(), 0ms);
  EXPECT_EQ(numbers(*s.channel), GetParam().sent);
  s.channel->buffered = 0;
  EXPECT_EQ(s.task.pass(), 5ms);  // the dropped ones are not sent later
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioBacklog,
                         ::testing::Values(BacklogCase{"small_batch_whole_under_backlog", 2, 200'000, {1, 2}},
                                           BacklogCase{"three_whole_under_backlog", 3, 96'001, {1, 2, 3}},
                                           BacklogCase{"full_batch_at_the_limit", 12, 96'000, range(1, 12)},
                                           BacklogCase{
                                               "full_batch_above_the_limit", 12, 96'001, {10, 11, 12}},
                                           BacklogCase{"four_above_the_limit", 4, 96'001, {2, 3, 4}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AudioSendTask, SoundOffKeepsPacketsUntilANewOneArrives) {
  AudioFixture f;
  Sender s(f);
  f.push(2);
  EXPECT_EQ(s.task.pass(), 0ms);
  f.wanted->store(false);
  f.push(3);
  EXPECT_EQ(s.task.pass(), 60ms);
  EXPECT_EQ(s.task.pass(), 60ms);
  f.wanted->store(true);
  EXPECT_EQ(s.task.pass(), 5ms);  // nothing new since sound went off
  f.push(1);
  EXPECT_EQ(s.task.pass(), 0ms);  // the packets held meanwhile go too, each once
  EXPECT_EQ(numbers(*s.channel), range(1, 6));
}

TEST(AudioSendTask, HeldQueueGoesAsOneBatchOfAtMostTwelve) {
  AudioFixture f;
  f.wanted->store(false);
  f.push(14);  // holds 3..14
  Sender s(f);
  EXPECT_EQ(s.task.pass(), 60ms);
  f.wanted->store(true);
  EXPECT_EQ(s.task.pass(), 5ms);
  f.push(1);
  EXPECT_EQ(s.task.pass(), 0ms);
  EXPECT_EQ(numbers(*s.channel), range(4, 15));
}

TEST(AudioSendTask, TwoViewersBothGetEveryPacket) {
  AudioFixture f;
  Sender a(f);
  Sender b(f);
  for (int round = 0; round < 5; ++round) {
    f.push(round + 1);
    EXPECT_EQ(a.task.pass(), 0ms);
    if (round % 2 == 1) {
      EXPECT_EQ(b.task.pass(), 0ms);  // b looks less often
    }
  }
  EXPECT_EQ(b.task.pass(), 0ms);
  EXPECT_EQ(a.task.pass(), 5ms);
  EXPECT_EQ(numbers(*a.channel), range(1, 15));
  EXPECT_EQ(numbers(*b.channel), range(1, 15));
}

TEST(AudioSendTask, AReaderThatFellBehindGetsTheNewestTwelve) {
  AudioFixture f;
  Sender s(f);
  f.push(1);
  EXPECT_EQ(s.task.pass(), 0ms);
  f.push(20);
  EXPECT_EQ(s.task.pass(), 0ms);
  std::vector<int> expected{1};
  for (int i = 10; i <= 21; ++i) expected.push_back(i);
  EXPECT_EQ(numbers(*s.channel), expected);
}

TEST(AudioSendTask, EndsWhenGoneOrASendFails) {
  for (const bool wanted : {false, true}) {
    AudioFixture f;
    f.wanted->store(wanted);
    Sender s(f);
    EXPECT_TRUE(s.task.pass().has_value());
    s.channel->is_gone = true;
    EXPECT_EQ(s.task.pass(), std::nullopt) << wanted;
  }
  AudioFixture f;
  Sender s(f);
  f.push(4);
  s.channel->accept_remaining = 2;
  EXPECT_EQ(s.task.pass(), std::nullopt);
  EXPECT_EQ(numbers(*s.channel), (std::vector<int>{1, 2}));
}

TEST(AudioOpenHandler, StartsTheSenderOnlyForAnAuthenticatedViewer) {
  for (const bool authenticated : {true, false}) {
    boost::asio::thread_pool pool(2);
    SharedState state = make_shared_state(Config{});
    state.audio_wanted->store(true);
    auto viewer = std::make_shared<ViewerState>();
    viewer->authenticated = authenticated;
    auto channel = std::make_shared<FakeDataChannel>();
    testing::internal::CaptureStdout();
    audio_open_handler(test::test_channel_env(pool.get_executor(), viewer, make_rtc_host_context(state), 10),
                       channel);
    std::this_thread::sleep_for(300ms);
    state.opus_queue->push(packet(1));
    if (authenticated) test::eventually([&] { return !channel->binaries().empty(); }, 5s);
    if (!authenticated) std::this_thread::sleep_for(100ms);
    channel->is_gone = true;
    pool.join();  // the sender has ended with its connection
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(channel->binaries().size(), authenticated ? 1U : 0U);
    EXPECT_EQ(out.find("webrtc: audio channel open\n") != std::string::npos, authenticated) << out;
    EXPECT_EQ(channel.use_count(), 1);
  }
}

}  // namespace
}  // namespace corvel

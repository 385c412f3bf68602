// The host's peer connection: video and sound to a real viewer, a Chromium viewer, the build.
#include "viewer/peer/webrtc_peer.h"

#include "webrtc_peer_fixture.h"

#include "core/logger.h"

namespace corvel {
namespace {

using namespace peer_test;

class FrameFeeder {
 public:
  explicit FrameFeeder(const RtcHostContext& host)
      : thread_([host](std::stop_token stop) {
          auto encoder = create_software_encoder();
          for (std::size_t phase = 0; !stop.stop_requested(); ++phase) {
            std::vector<std::uint8_t> bgra(320 * 240 * 4, 255);
            for (std::size_t y = 0; y < 240; ++y)
              for (std::size_t x = 0; x < 320; ++x)
                bgra[(y * 320 + x) * 4 + 1] =
                    static_cast<std::uint8_t>(((x + phase * 8) / 40 + y / 40) % 2 * 200);
            for (auto& frame : encoder->encode(bgra, 320, 240, host.keyframe_request->exchange(false)))
              host.encoded_video->publish(frame.data, frame.keyframe);
            std::this_thread::sleep_for(20ms);
          }
        }) {}

 private:
  std::jthread thread_;
};

// Stands in for the Opus thread: 20 ms of a tone per packet, behind its header.
class PacketFeeder {
 public:
  explicit PacketFeeder(std::shared_ptr<OpusPacketQueue> queue)
      : thread_([queue](std::stop_token stop) {
          int error = 0;
          OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
          std::vector<float> pcm(1920);
          for (std::uint32_t n = 1; !stop.stop_requested(); ++n) {
            for (std::size_t i = 0; i < 960; ++i)
              pcm[2 * i] = pcm[2 * i + 1] = 0.3F * static_cast<float>(((n * 960 + i) / 24) % 2);
            std::vector<std::uint8_t> packet{0x01,
                                             0x00,
                                             static_cast<std::uint8_t>(n),
                                             static_cast<std::uint8_t>(n >> 8),
                                             static_cast<std::uint8_t>(n >> 16),
                                             static_cast<std::uint8_t>(n >> 24)};
            std::vector<std::uint8_t> body(4000);
            const int size = opus_encode_float(encoder, pcm.data(), 960, body.data(), 4000);
            if (size > 0) {
              packet.insert(packet.end(), body.begin(), body.begin() + size);
              queue->push(std::move(packet));
            }
            std::this_thread::sleep_for(20ms);
          }
          opus_encoder_destroy(encoder);
        }) {}

 private:
  std::jthread thread_;
};

struct ReceivedChunk {
  std::uint16_t frame_id, index, count;
  std::uint8_t flags;
  std::string payload;
};

ReceivedChunk parse_chunk(const std::string& m) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m[at]) | static_cast<std::uint8_t>(m[at + 1])
                                                                             << 8);
  };
  return {u16(0), u16(2), u16(4), static_cast<std::uint8_t>(m[6]), m.substr(8)};
}

TEST_F(WebrtcPeerTest, AuthenticatedViewerGetsDecodableVideoAndSoundOnRequest) {
  FrameFeeder frames(host);
  PacketFeeder packets(host.opus_queue);
  test::TestViewer viewer;
  testing::internal::CaptureStdout();
  auto peer = connect(viewer);
  ASSERT_TRUE(viewer.send("ctrl", "auth " + right_answer() + "\n"));
  EXPECT_EQ(viewer.next_message("ctrl", 5s), "auth ok\n");

  // The first frame, reassembled from chunks that may arrive in any order.
  std::map<std::uint16_t, std::map<std::uint16_t, ReceivedChunk>> by_frame;
  std::optional<ReceivedChunk> first_header;
  std::string first_frame;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (first_frame.empty() && std::chrono::steady_clock::now() < end) {
    const auto m = viewer.next_message("video", 1s);
    if (!m) continue;
    ASSERT_GE(m->size(), 9U);
    ASSERT_LE(m->size(), 16'008U);
    const ReceivedChunk c = parse_chunk(*m);
    auto& chunks = by_frame[c.frame_id];
    chunks[c.index] = c;
    if (c.frame_id == 1 && chunks.size() == c.count) {
      first_header = c;
      for (const auto& [index, chunk] : chunks) first_frame += chunk.payload;
    }
  }
  ASSERT_FALSE(first_frame.empty());
  EXPECT_EQ(first_header->flags, 1);
  H264Decoder decoder;
  const auto picture = decoder.decode(Bytes(first_frame.begin(), first_frame.end()));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 240);

  // No sound until some viewer asks for it.
  EXPECT_EQ(viewer.next_message("audio", 300ms), std::nullopt);
  ASSERT_TRUE(viewer.send("ctrl", "snd on\n"));
  const auto packet = viewer.next_message("audio", 5s);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packet.has_value());
  ASSERT_GT(packet->size(), 6U);
  EXPECT_EQ(packet->substr(0, 2), std::string("\x01\x00", 2));
  int error = 0;
  OpusDecoder* opus = opus_decoder_create(48000, 2, &error);
  std::vector<float> pcm(5760 * 2);
  const auto* body = reinterpret_cast<const unsigned char*>(packet->data() + 6);
  EXPECT_EQ(opus_decode_float(opus, body, static_cast<opus_int32>(packet->size() - 6), pcm.data(), 5760, 0),
            960);
  opus_decoder_destroy(opus);
  EXPECT_NE(out.find("webrtc: video channel open \xE2\x80\x94 streaming\n"), std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: audio channel open\n"), std::string::npos) << out;
}

// From the build: __FILE__ is relative under ccache's base folder.
const std::filesystem::path BROWSER_HARNESS = CORVEL_BROWSER_HARNESS;

// Headless Chromium answers, proves the password with WebCrypto, gets the
// reports, then closes its connection.
TEST_F(WebrtcPeerTest, ChromiumViewerAuthenticatesAndGetsReports) {
  if (!std::filesystem::exists(BROWSER_HARNESS / "node_modules/playwright-core"))
    GTEST_SKIP() << "playwright-core is not installed in tests/e2e/browser (npm install there)";
  std::shared_ptr<WebrtcPeer> peer = offer_ready();
  test::TempFolder dir;
  const auto offer_file = dir.path() / "offer.sdp";
  std::ofstream(offer_file) << offer_sdp;

  testing::internal::CaptureStdout();
  test::ChildOptions options;
  options.capture_stdout = true;
  options.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
  test::ChildProcess browser(
      {"node", (BROWSER_HARNESS / "browser_viewer.mjs").string(), offer_file.string(), "secret"}, options);
  std::vector<nlohmann::json> candidates;
  bool answered = false;
  bool closed_by_page = false;
  std::vector<std::string> ctrl;
  std::vector<std::string> channels;
  std::string error;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!closed_by_page && std::chrono::steady_clock::now() < end) {
    const auto line = browser.read_line(1000);
    if (!line) continue;
    const auto msg = nlohmann::json::parse(*line, nullptr, false);
    if (msg.contains("error")) {
      error = msg["error"];
      break;
    }
    if (msg.contains("candidate")) candidates.push_back(msg);
    if (msg.contains("answer")) {
      apply_answer(*peer, msg["answer"]);
      answered = true;
    }
    if (answered) {
      for (const auto& c : candidates)
        peer->add_ice_candidate(c["candidate"], c.value("sdpMid", ""),
                                static_cast<std::uint16_t>(c.value("sdpMLineIndex", 0)), [](Result<void>) {});
      candidates.clear();
    }
    if (msg.contains("message")) (msg["label"] == "ctrl" ? ctrl : channels).push_back(msg["message"]);
    if (msg.contains("closed")) closed_by_page = true;
  }
  const bool host_ended = closed_by_page && eventually([&] { return peer->closed(); }, 60s);
  const std::string out = testing::internal::GetCapturedStdout();
  browser.kill_now(SIGTERM);  // the harness closes its browser
  (void)browser.wait(10000);

  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(closed_by_page) << out;
  EXPECT_EQ(ctrl, (std::vector<std::string>{"auth ok\n", "dim 1920 1080", "mons 2", "cur 100 200"}));
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels,
            (std::vector<std::string>{
                "audio ordered=false maxRetransmits=0", "clip ordered=true maxRetransmits=null",
                "ctrl ordered=true maxRetransmits=null", "video ordered=false maxRetransmits=null"}));
  EXPECT_NE(out.find("webrtc: viewer authenticated\n"), std::string::npos) << out;
  EXPECT_NE(out.find("webrtc: peer connection state -> Connected\n"), std::string::npos) << out;
  EXPECT_TRUE(host_ended) << out;
  EXPECT_TRUE(out.find("state -> Failed\n") != std::string::npos ||
              out.find("peer connection state -> Closed\n") != std::string::npos)
      << out;
}

TEST_F(WebrtcPeerTest, TheBuilderMakesTheConnectionOnTheExecutorItIsHanded) {
  const auto on_pool = boost::asio::make_strand(pool->get_executor());
  deps.executor = on_pool;
  std::promise<std::pair<bool, Result<PeerConnectionPtr>>> built;
  peer_builder(deps)(host, std::make_shared<SignalOutbox>(), std::make_shared<TurnCredSlot>(),
                     [&built, on_pool](Result<PeerConnectionPtr> r) {
                       built.set_value({on_pool.running_in_this_thread(), std::move(r)});
                     });
  auto [on_executor, result] = wait_for(built.get_future());
  EXPECT_TRUE(on_executor);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  peers.push_back(std::dynamic_pointer_cast<WebrtcPeer>(*result));  // closed at the end
  ASSERT_NE(peers.back(), nullptr);
}

// The threads of this process whose name is `name`.
std::size_t threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

TEST_F(WebrtcPeerTest, TheStackRunsOnlyWhileAConnectionLivesAndLogsThroughTheEngineLogger) {
  // The stack's records reach standard error through the engine's logger,
  // at the level CORVEL_LOG sets (errors only without it).
  ::setenv("CORVEL_LOG", "debug", 1);
  start_logger();
  const std::shared_future<void> prepared = prepare_webrtc_stack_on(pool->get_executor());
  ASSERT_EQ(prepared.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(threads_named("SCTP timer"), 0U);  // an engine with no viewer runs none of its threads

  testing::internal::CaptureStderr();
  auto peer = offer_ready();
  const std::size_t running = threads_named("SCTP timer");
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("CORVEL_LOG");
  EXPECT_EQ(running, 1U);
  const std::size_t line = err.find("[platform] [debug] ");
  ASSERT_NE(line, std::string::npos) << err;
  EXPECT_NE(err.find("Global initialization", line), std::string::npos) << err;

  // Once the last connection is gone, so are the stack's threads.
  const std::weak_ptr<WebrtcPeer> gone = peer;
  peer->close();
  peer.reset();
  peers.clear();
  EXPECT_TRUE(eventually([&] { return gone.expired(); }, 10s));
  EXPECT_TRUE(
      eventually([&] { return threads_named("SCTP timer") == 0 && threads_named("RTC worker") == 0; }, 10s));
}

}  // namespace
}  // namespace corvel

// End to end with real Chromium and Firefox viewers: the engine program on a
// two-monitor Xvfb with a private PulseAudio and a TURN server (coturn),
// viewers joining through the test signaling service. What the pages decode
// (WebCodecs for H.264 and Opus, the image decoder for JPEG) is what is
// checked. One engine and one browser of each kind serve the whole suite, so
// the cases run in order and build on each other's viewers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine_session.h"
#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/test_network.h"
#include "support/x_clipboard.h"
#include "support/x_painter.h"
#include "support/x_pointer_buttons.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The primary monitor of the fixture's Xvfb, and the second one to its right.
constexpr int A_WIDTH = 1920;
constexpr int A_HEIGHT = 1080;
constexpr int B_LEFT = 1920;
constexpr int B_WIDTH = 1280;
constexpr int B_HEIGHT = 1024;
// After H.264's colour conversion and JPEG at quality 42 a flat colour comes back this close.
constexpr int COLOUR_TOLERANCE = 24;

bool near_colour(const json& rgb, std::uint32_t expected) {
  if (!rgb.is_array() || rgb.size() != 3) return false;
  const int want[3] = {static_cast<int>(expected >> 16 & 0xFF), static_cast<int>(expected >> 8 & 0xFF),
                       static_cast<int>(expected & 0xFF)};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(rgb[i].get<int>() - want[i]) > COLOUR_TOLERANCE) return false;
  }
  return true;
}

// Polls a viewer's record until `done` holds; the last record either way.
json poll_until(e2e::BrowserViewers& browsers, const std::string& id,
                const std::function<bool(const json&)>& done, std::chrono::milliseconds timeout,
                bool brief = true) {
  json last;
  test::eventually(
      [&] {
        last = browsers.query(id, brief);
        return !last.is_null() && done(last);
      },
      timeout, 100ms);
  return last;
}

// Plays a 440 Hz tone into the default sink until stopped.
class TonePlayer {
 public:
  explicit TonePlayer(const std::string& server)
      : thread_([this, server] {
          test::PulsePlayer player(server, "test_sink");
          std::size_t first = 0;
          while (!stop_) {
            player.write(test::sine_frames(440.0, 0.5F, 960, first));
            first += 960;
          }
        }) {}
  ~TonePlayer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A viewer kept for the following cases, in one of the harness's browsers.
struct KeptViewer {
  const char* id;
  const char* browser;
};
constexpr KeptViewer CHROMIUM_VIEWER{"a", "main"};
constexpr KeptViewer FIREFOX_VIEWER{"f", "firefox"};
// The cases that are the same for every real client run for each of these.
constexpr KeptViewer EVERY_BROWSER[] = {CHROMIUM_VIEWER, FIREFOX_VIEWER};

class MediaEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    e2e::EngineSessionOptions options;
    options.with_turn = true;
    session_ = new e2e::EngineSession(options);
    // Started meanwhile, as the engine's browser is.
    session_->browsers().call({{"op", "launch"}, {"browser", FIREFOX_VIEWER.browser}}, 0ms);
    painter_ = new test::XPainter(session_->display());
  }
  static void TearDownTestSuite() {
    delete painter_;
    delete session_;
  }
  void SetUp() override { ASSERT_TRUE(session_->error().empty()) << session_->error(); }

  // A kept viewer, connected at its first use.
  static bool joined(const KeptViewer& viewer) {
    bool& connected = connected_[viewer.id];
    if (!connected) connected = session_->connect(viewer.id, viewer.browser);
    return connected;
  }
  static bool viewer_a() { return joined(CHROMIUM_VIEWER); }
  static e2e::BrowserViewers& browsers() { return session_->browsers(); }
  static json send(const std::string& id, const std::string& label, const std::string& text) {
    return browsers().call({{"op", "send"}, {"id", id}, {"label", label}, {"text", text}});
  }

  static e2e::EngineSession* session_;
  static test::XPainter* painter_;
  static std::map<std::string, bool> connected_;
};

e2e::EngineSession* MediaEndToEnd::session_ = nullptr;
test::XPainter* MediaEndToEnd::painter_ = nullptr;
std::map<std::string, bool> MediaEndToEnd::connected_;

TEST_F(MediaEndToEnd, ViewerGetsTheFourChannelsWithTheirOptionsAndTheReports) {
  for (const KeptViewer& viewer : EVERY_BROWSER) {
    SCOPED_TRACE(viewer.browser);
    const std::string id = viewer.id;
    ASSERT_TRUE(joined(viewer)) << session_->error() << session_->output();
    std::vector<std::string> reports;
    while (reports.size() < 3) {
      auto e = browsers().next_event(id, "ctrl", 10s);
      ASSERT_TRUE(e.has_value()) << "reports so far: " << reports.size();
      reports.push_back((*e)["text"]);
    }
    EXPECT_EQ(reports[0], "dim 1920 1080");
    EXPECT_EQ(reports[1], "mons 2");
    EXPECT_EQ(reports[2].rfind("cur ", 0), 0U) << reports[2];
    const json r = browsers().query(id);
    std::map<std::string, json> channels;
    for (const json& c : r["channels"]) channels[c["label"]] = c;
    ASSERT_EQ(channels.size(), 4U) << r["channels"];
    EXPECT_EQ(channels["video"]["ordered"], false);
    EXPECT_EQ(channels["video"]["maxRetransmits"], nullptr);
    EXPECT_EQ(channels["audio"]["ordered"], false);
    EXPECT_EQ(channels["audio"]["maxRetransmits"], 0);
    EXPECT_EQ(channels["ctrl"]["ordered"], true);
    EXPECT_EQ(channels["clip"]["ordered"], true);
  }
}

TEST_F(MediaEndToEnd, H264FramesAreReassembledAndDecodedStartingWithAKeyFrame) {
  painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x3080C0);
  for (const KeptViewer& viewer : EVERY_BROWSER) {
    ASSERT_TRUE(joined(viewer)) << viewer.browser << ": " << session_->error() << session_->output();
  }
  painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x3080C0);
  // Some changes, so that delta frames come too.
  for (int i = 0; i < 10; ++i) {
    painter_->fill(100 + i * 40, 100, 40, 40, 0xFFFFFF);
    std::this_thread::sleep_for(40ms);
  }
  // A busy picture and a key frame of it: too big for one chunk.
  std::vector<test::XPainter::Fill> noise;
  std::uint32_t seed = 12345;
  for (int y = 0; y < A_HEIGHT; y += 12) {
    for (int x = 0; x < A_WIDTH; x += 12) {
      seed = seed * 1664525U + 1013904223U;
      noise.push_back({x, y, 12, 12, seed >> 8});
    }
  }
  painter_->fill_all(noise);
  std::this_thread::sleep_for(300ms);
  for (const KeptViewer& viewer : EVERY_BROWSER) send(viewer.id, "ctrl", "pli\n");
  std::this_thread::sleep_for(500ms);
  painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x3080C0);
  for (const KeptViewer& viewer : EVERY_BROWSER) {
    SCOPED_TRACE(viewer.browser);
    const json r = poll_until(
        browsers(), viewer.id,
        [](const json& q) {
          return q["video"]["shown"].get<int>() >= 8 && near_colour(q["video"]["last_rgb"], 0x3080C0);
        },
        15s);
    ASSERT_FALSE(r.is_null());
    const json& v = r["video"];
    EXPECT_EQ(r["errors"], json::array()) << r.dump();
    ASSERT_FALSE(v["first"].is_null()) << r.dump();
    EXPECT_EQ(v["first"]["kind"], "h264");
    EXPECT_TRUE(v["first"]["key"].get<bool>()) << v["first"].dump();
    EXPECT_TRUE(v["first"]["idr"].get<bool>()) << v["first"].dump();
    EXPECT_EQ(v["dropped_before_key"], 0);
    EXPECT_EQ(v["codec"].get<std::string>().rfind("avc1.", 0), 0U) << v["codec"];
    EXPECT_GE(v["shown"].get<int>(), 8) << r.dump();
    EXPECT_GT(v["h264"].get<int>(), v["keys"].get<int>()) << "delta frames too";
    EXPECT_EQ(v["sizes"], json({{"960x540", v["shown"]}})) << v["sizes"];
    EXPECT_TRUE(near_colour(v["last_rgb"], 0x3080C0)) << v["last_rgb"];
    EXPECT_GT(v["chunks"].get<int>(), v["frames"].get<int>()) << "a key frame spans several chunks";
  }
}

TEST_F(MediaEndToEnd, PliBringsAKeyFrame) {
  ASSERT_TRUE(viewer_a()) << session_->error();
  // Right after a key frame the next one is due only in 3 s unless asked for.
  // That periodic one is waited for with room to spare: on a busy machine it
  // has reached the viewer more than 5 s after the one before.
  json r = poll_until(
      browsers(), "a", [](const json&) { return true; }, 0ms);
  const int keys = r["video"]["keys"].get<int>();
  r = poll_until(
      browsers(), "a", [&](const json& q) { return q["video"]["keys"].get<int>() > keys; }, 10s);
  const int after = r["video"]["keys"].get<int>();
  ASSERT_GT(after, keys);
  const double last_key = r["video"]["key_times"].back().get<double>();
  ASSERT_TRUE(send("a", "ctrl", "pli\n")["sent"].get<bool>());
  painter_->fill(10, 10, 20, 20, 0xFF00FF);  // something to encode
  r = poll_until(
      browsers(), "a", [&](const json& q) { return q["video"]["keys"].get<int>() > after; }, 5s);
  ASSERT_GT(r["video"]["keys"].get<int>(), after) << r.dump();
  const double pli_key = r["video"]["key_times"].back().get<double>();
  EXPECT_LT(pli_key - last_key, 2000.0) << "the key frame came only with the periodic one";
  EXPECT_EQ(r["errors"], json::array());
}

TEST_F(MediaEndToEnd, JpegModeSendsImagesThatDecodeAndModeWcReturnsToH264) {
  for (const KeptViewer& viewer : EVERY_BROWSER) {
    SCOPED_TRACE(viewer.browser);
    const std::string id = viewer.id;
    ASSERT_TRUE(joined(viewer)) << session_->error();
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0xC04020);
    ASSERT_TRUE(send(id, "ctrl", "mode jpeg\n")["sent"].get<bool>());
    // The first images may still show the picture from before the fill.
    const auto jpeg_shown_in = [](const json& q) {
      return std::ranges::count_if(q["video"]["frames_log"], [](const json& f) {
        return f["kind"] == "jpeg" && f.contains("shown_at");
      });
    };
    json r = poll_until(
        browsers(), id,
        [&](const json& q) {
          return q["video"]["jpeg"].get<int>() >= 5 && jpeg_shown_in(q) >= 4 &&
                 near_colour(q["video"]["last_rgb"], 0xC04020);
        },
        15s, false);
    const json& v = r["video"];
    ASSERT_GE(v["jpeg"].get<int>(), 5) << r.dump();
    int jpeg_shown = 0;
    for (const json& f : v["frames_log"]) {
      if (f["kind"] != "jpeg") continue;
      EXPECT_TRUE(f["key"].get<bool>()) << "a JPEG image is flagged self-contained";
      if (!f.contains("shown_at")) continue;
      ++jpeg_shown;
      EXPECT_EQ(f["width"], 960);
      EXPECT_EQ(f["height"], 540);
    }
    EXPECT_GE(jpeg_shown, 4);
    EXPECT_TRUE(near_colour(v["last_rgb"], 0xC04020)) << v["last_rgb"];
    EXPECT_EQ(r["errors"], json::array());

    const int h264_before = v["h264"].get<int>();
    ASSERT_TRUE(send(id, "ctrl", "mode wc\n")["sent"].get<bool>());
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x20A040);
    r = poll_until(
        browsers(), id,
        [&](const json& q) {
          return q["video"]["h264"].get<int>() > h264_before && near_colour(q["video"]["last_rgb"], 0x20A040);
        },
        10s);
    EXPECT_TRUE(near_colour(r["video"]["last_rgb"], 0x20A040)) << r.dump();
    EXPECT_EQ(r["errors"], json::array());
  }
}

TEST_F(MediaEndToEnd, MonSwitchesTheStreamToTheSecondMonitorAndBack) {
  for (const KeptViewer& viewer : EVERY_BROWSER) {
    SCOPED_TRACE(viewer.browser);
    const std::string id = viewer.id;
    ASSERT_TRUE(joined(viewer)) << session_->error();
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x2040A0);
    painter_->fill(B_LEFT, 0, B_WIDTH, B_HEIGHT, 0xA0A020);
    ASSERT_TRUE(send(id, "ctrl", "mon 1\n")["sent"].get<bool>());
    json r = poll_until(
        browsers(), id,
        [](const json& q) {
          return q["video"]["sizes"].contains("640x512") && near_colour(q["video"]["last_rgb"], 0xA0A020);
        },
        10s);
    EXPECT_TRUE(r["video"]["sizes"].contains("640x512")) << r["video"]["sizes"];
    EXPECT_TRUE(near_colour(r["video"]["last_rgb"], 0xA0A020)) << r["video"]["last_rgb"];

    ASSERT_TRUE(send(id, "ctrl", "mon 0\n")["sent"].get<bool>());
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x2040A1);
    r = poll_until(
        browsers(), id, [](const json& q) { return near_colour(q["video"]["last_rgb"], 0x2040A0); }, 10s);
    EXPECT_TRUE(near_colour(r["video"]["last_rgb"], 0x2040A0)) << r["video"]["last_rgb"];
    EXPECT_EQ(r["errors"], json::array());
  }
}

TEST_F(MediaEndToEnd, SndOnBringsOpusPacketsThatDecodeAndSndOffStopsThem) {
  ASSERT_NE(session_->pulse(), nullptr);
  TonePlayer tone(session_->pulse()->server());
  for (const KeptViewer& viewer : EVERY_BROWSER) {
    SCOPED_TRACE(viewer.browser);
    const std::string id = viewer.id;
    ASSERT_TRUE(joined(viewer)) << session_->error();
    // Every sender runs while anyone listens: what came before counts for nothing.
    const json before = browsers().query(id)["audio"];
    const int decoded_before = before["decoded"].get<int>();
    const int loud_before = before["loud"].get<int>();
    ASSERT_TRUE(send(id, "ctrl", "snd on\n")["sent"].get<bool>());
    json r = poll_until(
        browsers(), id,
        [&](const json& q) {
          return q["audio"]["decoded"].get<int>() >= decoded_before + 25 &&
                 q["audio"]["loud"].get<int>() > loud_before;
        },
        15s);
    const json& a = r["audio"];
    EXPECT_GE(a["decoded"].get<int>(), decoded_before + 25) << r.dump();
    EXPECT_EQ(a["bad_header"], 0);
    EXPECT_EQ(a["sample_rate"], 48000);
    EXPECT_EQ(a["channels"], 2);
    EXPECT_EQ(a["decoded_frames"].get<long>(), a["decoded"].get<long>() * 960) << "20 ms per packet";
    EXPECT_GT(a["loud"].get<int>(), loud_before) << "the tone is heard";
    // Chunk numbers rise packet by packet.
    const json& numbers = a["chunk_numbers"];
    for (std::size_t i = 1; i < numbers.size(); ++i)
      EXPECT_GT(numbers[i].get<long>(), numbers[i - 1].get<long>());
    EXPECT_EQ(r["errors"], json::array());

    ASSERT_TRUE(send(id, "ctrl", "snd off\n")["sent"].get<bool>());
    std::this_thread::sleep_for(500ms);  // packets already on their way
    const int stopped_at = browsers().query(id)["audio"]["packets"].get<int>();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(browsers().query(id)["audio"]["packets"].get<int>(), stopped_at)
        << "sound off stops the packets";
  }
}

TEST_F(MediaEndToEnd, ClipboardTextGoesBothWaysAndIsNotEchoed) {
  ASSERT_TRUE(viewer_a()) << session_->error();
  // Viewer to host: non-ASCII text lands on the host clipboard.
  const std::string from_viewer = "Grüße — 東京 😀 tab\there";
  ASSERT_TRUE(browsers().call({{"op", "clip"}, {"id", "a"}, {"text", from_viewer}})["sent"].get<bool>());
  std::optional<std::string> host;
  test::eventually(
      [&] {
        host = test::host_clipboard_text(session_->display());
        return host == from_viewer;
      },
      5s, 100ms);
  EXPECT_EQ(host, from_viewer);
  // The host's polls see the change but do not send it back.
  std::this_thread::sleep_for(1200ms);
  for (const json& e : browsers().take_events("a", "clip")) {
    EXPECT_NE(e["text"], from_viewer) << "echoed back";
  }

  // Host to viewer: an application copies text on the host.
  const std::string from_host = "Ünïcödé ✓ from the host";
  test::HostClipboardOwner owner(session_->display(), from_host);
  auto got = browsers().next_event("a", "clip", 5s);
  ASSERT_TRUE(got.has_value()) << "no clip line";
  EXPECT_EQ((*got)["text"], from_host);
}

TEST_F(MediaEndToEnd, TwoViewersBothGetVideoAndEverySoundPacket) {
  ASSERT_TRUE(viewer_a()) << session_->error();
  ASSERT_TRUE(session_->connect("b")) << session_->error();
  TonePlayer tone(session_->pulse()->server());
  ASSERT_TRUE(send("a", "ctrl", "snd on\n")["sent"].get<bool>());
  const int a_frames = browsers().query("a")["video"]["shown"].get<int>();
  for (int i = 0; i < 20; ++i) {
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, i % 2 ? 0x404040 : 0x808080);
    std::this_thread::sleep_for(50ms);
  }
  // Decoding may lag behind the arrivals on a busy machine: wait for both.
  json b = poll_until(
      browsers(), "b",
      [](const json& q) {
        return q["audio"]["packets"].get<int>() >= 50 && q["video"]["shown"].get<int>() >= 5;
      },
      20s, false);
  json a = browsers().query("a", false);
  EXPECT_GT(a["video"]["shown"].get<int>(), a_frames);
  EXPECT_GE(b["video"]["shown"].get<int>(), 5) << b.dump();
  EXPECT_TRUE(b["video"]["first"]["key"].get<bool>());
  ASSERT_GE(b["audio"]["packets"].get<int>(), 50) << "b has sound off, but a's turns the senders on";

  // Over the stretch both were listening, each got every packet.
  std::set<long> of_a, of_b;
  for (const json& n : a["audio"]["chunk_numbers"]) of_a.insert(n.get<long>());
  for (const json& n : b["audio"]["chunk_numbers"]) of_b.insert(n.get<long>());
  const long from = std::max(*of_b.begin(), *of_a.begin());
  const long to = std::min(*of_b.rbegin(), *of_a.rbegin());
  ASSERT_GT(to - from, 40);
  std::vector<long> only_a, only_b;
  for (long n : of_a)
    if (n >= from && n <= to && !of_b.count(n)) only_a.push_back(n);
  for (long n : of_b)
    if (n >= from && n <= to && !of_a.count(n)) only_b.push_back(n);
  EXPECT_TRUE(only_a.empty()) << only_a.size() << " packets reached a only";
  EXPECT_TRUE(only_b.empty()) << only_b.size() << " packets reached b only";
  EXPECT_GT(b["audio"]["decoded"].get<int>(), 0);
  EXPECT_EQ(b["errors"], json::array());
  send("a", "ctrl", "snd off\n");
}

// A viewer that may only use relayed candidates reaches the engine through
// the TURN server whose credentials the engine got from "turn-cred".
TEST_F(MediaEndToEnd, RelayOnlyViewerGetsTheDesktopThroughTheTurnServer) {
  ASSERT_TRUE(session_->wait_line("webrtc: ephemeral TURN cred received (turn:10.77.0.2:3479", 0, 10s))
      << session_->output();
  const std::size_t mark = session_->line_count();
  ASSERT_TRUE(session_->connect("r", "main", session_->relay_only_ice()))
      << session_->error() << "\n"
      << session_->output() << "\nTURN server:\n"
      << session_->turn()->log();
  for (int i = 0; i < 10; ++i) {
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, i % 2 ? 0x205080 : 0x802050);
    std::this_thread::sleep_for(50ms);
  }
  painter_->fill(0, 0, A_WIDTH, A_HEIGHT, 0x208050);
  const json r = poll_until(
      browsers(), "r",
      [](const json& q) {
        return q["video"]["shown"].get<int>() >= 5 && near_colour(q["video"]["last_rgb"], 0x208050);
      },
      20s);
  ASSERT_FALSE(r.is_null());
  EXPECT_GE(r["video"]["shown"].get<int>(), 5) << r.dump();
  EXPECT_TRUE(near_colour(r["video"]["last_rgb"], 0x208050)) << r["video"]["last_rgb"];
  const json route = browsers().call({{"op", "route"}, {"id", "r"}});
  ASSERT_TRUE(route.value("ok", false)) << route.dump();
  EXPECT_EQ(route["route"]["local"], "relay") << route.dump();
  // The engine offered a relayed candidate of its own, from the same credentials.
  EXPECT_TRUE(session_->wait_line("webrtc: local ICE candidate (relay)", mark, 0ms)) << session_->output();
  EXPECT_NE(session_->turn()->log().find("username=<test-user>"), std::string::npos)
      << session_->turn()->log();
  browsers().call({{"op", "close"}, {"id", "r"}});
}

// The host's next offer on the service's viewer side; false when none comes.
bool next_offer(e2e::SignalingService& service) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    auto frame = service.next_viewer_frame(1000ms);
    if (!frame) continue;
    const json msg = json::parse(*frame, nullptr, false);
    if (msg.value("type", "") == "signal" && msg["data"].value("kind", "") == "offer") return true;
  }
  return false;
}

// Whether the host answers a ping with `payload` before the service sees it
// leave (frames are read in order: what came before the ping was handled).
bool pong_without_leaving(e2e::SignalingService& service, const std::string& payload) {
  service.ping_host(payload);
  for (;;) {
    auto event = service.next_host_event(30s);
    if (!event || event->kind == e2e::HostEvent::Kind::Disconnected ||
        event->kind == e2e::HostEvent::Kind::Connected)
      return false;
    if (event->kind == e2e::HostEvent::Kind::Pong && event->text == payload) return true;
  }
}

enum class ViewerFault { AnswerDoesNotParse, AnswerAfterThePeerClosed, CandidateForAClosedPeer };

// A viewer's message that its connection cannot take ends that connection
// only: the signaling session stays registered and viewer a keeps its video.
TEST_F(MediaEndToEnd, MessagesThatCannotBeAppliedEndOnlyThatViewer) {
  ASSERT_TRUE(viewer_a()) << session_->error();
  e2e::SignalingService& service = session_->service();
  while (service.next_host_event(0ms)) {
  }
  ASSERT_TRUE(pong_without_leaving(service, "start"));
  const std::size_t mark = session_->line_count();
  struct Row {
    const char* name;
    ViewerFault fault;
    std::uint32_t colour;
  };
  const Row rows[] = {{"answer that does not parse", ViewerFault::AnswerDoesNotParse, 0x206080},
                      {"answer after the peer closed", ViewerFault::AnswerAfterThePeerClosed, 0x806020},
                      {"candidate for a closed peer", ViewerFault::CandidateForAClosedPeer, 0x208060}};
  int viewer = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only what follows counts (earlier tests may have been silent long enough to reconnect).
    while (service.next_host_event(0ms)) {
    }
    ASSERT_TRUE(pong_without_leaving(service, std::string("before ") + row.name));
    const std::size_t row_mark = session_->line_count();
    if (row.fault == ViewerFault::AnswerDoesNotParse) {
      service.viewer_join(session_->host_id());
      ASSERT_TRUE(next_offer(service));
      service.viewer_send(e2e::answer_signal("garbage"));
    } else {
      // A viewer that connected and left: its late messages find its connection closed.
      const std::string id = "gone" + std::to_string(viewer++);
      ASSERT_TRUE(session_->connect(id)) << session_->error();
      browsers().call({{"op", "close"}, {"id", id}});
      const bool ended = test::eventually(
          [&] {
            return session_->line_time("webrtc: peer connection state -> Closed", row_mark) ||
                   session_->line_time("webrtc: peer connection state -> Failed", row_mark);
          },
          60s, 100ms);
      ASSERT_TRUE(ended) << session_->output();
      service.viewer_send(row.fault == ViewerFault::AnswerAfterThePeerClosed
                              ? e2e::answer_signal("v=0\r\n")
                              : e2e::ice_signal({{"candidate", "candidate:1 1 udp 1 10.0.0.9 9 typ host"}}));
    }
    // The session read on, with the same registration.
    ASSERT_TRUE(pong_without_leaving(service, row.name)) << session_->output();
    if (row.fault == ViewerFault::AnswerDoesNotParse) {
      EXPECT_TRUE(session_->wait_line("webrtc: peer connection state -> Closed", row_mark, 10s))
          << session_->output();
    }

    const int shown = browsers().query("a")["video"]["shown"].get<int>();
    painter_->fill(0, 0, A_WIDTH, A_HEIGHT, row.colour);
    const json a = poll_until(
        browsers(), "a",
        [&](const json& q) {
          return q["video"]["shown"].get<int>() > shown && near_colour(q["video"]["last_rgb"], row.colour);
        },
        20s);
    EXPECT_TRUE(near_colour(a["video"]["last_rgb"], row.colour)) << a.dump();
  }
  EXPECT_FALSE(session_->wait_line("webrtc: registered as", mark, 0ms)) << session_->output();
}

TEST_F(MediaEndToEnd, AVanishedViewerReleasesItsClaimsWithinAMinute) {
  ASSERT_TRUE(viewer_a()) << session_->error();
  send("a", "ctrl", "snd off\n");
  ASSERT_TRUE(session_->connect("v", "spare")) << session_->error();
  TonePlayer tone(session_->pulse()->server());
  ASSERT_TRUE(send("v", "ctrl", "snd on\n")["sent"].get<bool>());
  ASSERT_TRUE(send("v", "ctrl", "mode jpeg\n")["sent"].get<bool>());
  // Viewer a hears v's sound claim: every sender runs while anyone listens.
  const int a_packets = browsers().query("a")["audio"]["packets"].get<int>();
  json a = poll_until(
      browsers(), "a", [&](const json& q) { return q["audio"]["packets"].get<int>() > a_packets + 10; }, 10s);
  ASSERT_GT(a["audio"]["packets"].get<int>(), a_packets + 10);

  const std::size_t mark = session_->line_count();
  ASSERT_TRUE(browsers().call({{"op", "vanish"}, {"browser", "spare"}})["ok"].get<bool>());
  // Only ICE's keepalive checks notice a viewer that vanished without a word.
  auto ended = session_->wait_line("webrtc: peer connection state -> Failed", mark, 90s);
  if (!ended) ended = session_->wait_line("webrtc: peer connection state -> Closed", mark, 0ms);
  ASSERT_TRUE(ended.has_value()) << session_->output();
  // Released: with nobody listening the senders stop.
  std::this_thread::sleep_for(500ms);
  const int released_at = browsers().query("a")["audio"]["packets"].get<int>();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(browsers().query("a")["audio"]["packets"].get<int>(), released_at) << "the sound claim stayed";
}

// The host's user holds the left button (a drag): a stranger who knows the
// host ID but not the password joins and leaves without letting go of it; a
// logged-in viewer that leaves releases it, as a button it may have held.
TEST_F(MediaEndToEnd, OnlyALoggedInViewerReleasesTheHostsHeldButtonWhenItLeaves) {
  ASSERT_TRUE(session_->error().empty()) << session_->error();
  test::XPointerButtons pointer(session_->display());
  pointer.press_left();
  ASSERT_TRUE(pointer.left_held());

  // The session has just heard from the service, so it does not time out and
  // reconnect in the middle of a join (earlier cases may have been silent long).
  e2e::SignalingService& service = session_->service();
  const auto session_alive = [&](const std::string& payload) {
    while (service.next_host_event(0ms)) {
    }
    return pong_without_leaving(service, payload);
  };
  // Ends viewer `id`'s page and waits for the engine to see its connection go.
  const auto leave = [&](const std::string& id, std::size_t mark) {
    browsers().call({{"op", "close"}, {"id", id}});
    return test::eventually(
        [&] {
          return session_->line_time("webrtc: peer connection state -> Closed", mark) ||
                 session_->line_time("webrtc: peer connection state -> Failed", mark);
        },
        60s, 100ms);
  };

  ASSERT_TRUE(session_alive("before the stranger"));
  std::size_t mark = session_->line_count();
  const std::string wrong = session_->password() == "00000000" ? "11111111" : "00000000";
  const std::string refused = e2e::join_viewer(service, browsers(), session_->host_id(), wrong, "stranger");
  EXPECT_NE(refused.find("auth bad"), std::string::npos) << refused;
  ASSERT_TRUE(leave("stranger", mark)) << session_->output();
  // The injector applies a queued release within milliseconds; give it plenty.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(pointer.left_held()) << "a viewer that never logged in released the host's button";

  ASSERT_TRUE(session_alive("before the logged-in viewer"));
  mark = session_->line_count();
  ASSERT_TRUE(session_->connect("leaver")) << session_->error();
  ASSERT_TRUE(pointer.left_held()) << "released while the viewer joined; the engine said:\n"
                                   << session_->output();
  ASSERT_TRUE(leave("leaver", mark)) << session_->output();
  EXPECT_TRUE(test::eventually([&] { return !pointer.left_held(); }, 10s, 50ms))
      << "a logged-in viewer left the button held";
}

}  // namespace
}  // namespace corvel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  corvel::test::enter_test_network();  // before any thread starts
  return RUN_ALL_TESTS();
}

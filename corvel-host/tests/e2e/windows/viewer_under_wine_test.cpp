// The Windows engine under Wine with a real Chromium viewer: signaling,
// the password proof and the lockout, the control channel's reports against
// Wine's own view of the monitors, input into a Windows window of the test's
// own, and the clipboard through Wine's X clipboard. One engine serves the
// cases of a run; the lockout, which refuses every login for a while, comes last.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/recorder_window.h"
#include "support/test_network.h"
#include "support/wine_engine_session.h"
#include "support/windows_programs.h"
#include "support/x_clipboard.h"
#include "test/eventually.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Wine is slow to start programs, to hand over the clipboard and to deliver
// input: waits are generous and end as soon as the awaited line comes.
constexpr auto WINE_WAIT = 60s;
constexpr auto ARRIVAL_WAIT = 20s;
// The extra-information value that the engine's injected input carries.
constexpr unsigned long long INJECTED_MARK = 100;
// Each look at the X clipboard makes Wine open the Windows clipboard to
// render it; the engine's own reads give up after some 500 ms of that, so
// the test looks seldom.
constexpr auto X_CLIPBOARD_STEP = 1s;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined_lines(const test::RecorderWindow& window) {
  std::string all;
  for (const auto& line : window.lines()) all += line + "\n";
  return all;
}

class ViewerUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::enter_test_network();  // before any thread starts
    wine_ = new test::WineEngineSession();
  }
  static void TearDownTestSuite() {
    const std::vector<std::string> left = wine_->end();
    std::string listed;
    for (const auto& p : left) listed += "  " + p + "\n";
    EXPECT_TRUE(left.empty()) << "left running under Wine:\n" << listed;
    delete wine_;
  }
  void SetUp() override { ASSERT_TRUE(wine_->error().empty()) << wine_->error(); }

  static e2e::EngineSession& engine() { return wine_->engine(); }
  static e2e::BrowserViewers& browsers() { return engine().browsers(); }
  static json send(const std::string& id, const std::string& label, const std::string& text) {
    return browsers().call({{"op", "send"}, {"id", id}, {"label", label}, {"text", text}});
  }
  // Viewer "a", joined with the right password at its first use.
  static bool viewer_a() {
    if (!a_joined_) a_joined_ = engine().connect("a");
    return a_joined_;
  }
  // The next clipboard text that viewer `id` gets. A "clip" line without
  // text before it is let pass: while Wine's clipboard thread imports an X
  // selection it holds the clipboard open, and an engine poll that cannot
  // open it in its tries reports the change as holding no text.
  static std::optional<json> next_clip_text(const std::string& id) {
    const auto end = std::chrono::steady_clock::now() + ARRIVAL_WAIT;
    while (std::chrono::steady_clock::now() < end) {
      auto e = browsers().next_event(id, "clip", 1s);
      if (!e) continue;
      if (!(*e)["text"].is_null()) return e;
      std::cout << "viewer " << id << ": a clip line without text came first\n";
    }
    return std::nullopt;
  }
  // Whether viewer `id` gets the ctrl message `text`, others skipped.
  static bool await_ctrl(const std::string& id, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + ARRIVAL_WAIT;
    while (std::chrono::steady_clock::now() < end) {
      auto e = browsers().next_event(id, "ctrl", 1s);
      if (e && (*e)["text"] == text) return true;
    }
    return false;
  }
  // The first reports of a viewer after "auth ok", in order.
  static std::vector<std::string> first_reports(const std::string& id) {
    std::vector<std::string> reports;
    while (reports.size() < 3) {
      auto e = browsers().next_event(id, "ctrl", ARRIVAL_WAIT);
      if (!e) break;
      reports.push_back((*e)["text"]);
    }
    return reports;
  }

  static test::WineEngineSession* wine_;
  static bool a_joined_;
};

test::WineEngineSession* ViewerUnderWine::wine_ = nullptr;
bool ViewerUnderWine::a_joined_ = false;

TEST_F(ViewerUnderWine, EngineRegistersOffersAndAViewerProvesThePassword) {
  ASSERT_TRUE(viewer_a()) << engine().error() << engine().output();
  EXPECT_TRUE(engine().wait_line("webrtc: viewer authenticated", 0, WINE_WAIT)) << engine().output();
}

TEST_F(ViewerUnderWine, ReportsAndInputReachAWindowOfWine) {
  ASSERT_TRUE(viewer_a()) << engine().error() << engine().output();
  std::string missing;
  const std::string recorder_path = test::windows_program("corvel_input_recorder.exe", missing);
  ASSERT_TRUE(missing.empty()) << missing;
  // Wine's view of the screen: the window covers its primary monitor.
  test::RecorderWindow probe(wine_->prefix(), recorder_path, engine().display(), {0, 0, 64, 64});
  ASSERT_TRUE(probe.ready(WINE_WAIT)) << "recorder did not start";
  std::vector<std::vector<std::string>> monitors;
  for (const auto& line : probe.lines()) {
    if (line.rfind("monitor ", 0) == 0) monitors.push_back(words(line));
  }
  ASSERT_FALSE(monitors.empty());
  std::vector<std::string> primary;
  for (const auto& m : monitors) {
    if (m[5] == "1") primary = m;
  }
  ASSERT_FALSE(primary.empty()) << "Wine shows no primary monitor";
  std::cout << "Wine shows " << monitors.size() << " monitor(s); the primary " << primary[3] << "x"
            << primary[4] << "\n";

  // The reports of a fresh viewer: the primary's size, the count, the cursor.
  ASSERT_TRUE(engine().connect("r")) << engine().error();
  const std::vector<std::string> reports = first_reports("r");
  ASSERT_EQ(reports.size(), 3U);
  EXPECT_EQ(reports[0], "dim " + primary[3] + " " + primary[4]);
  EXPECT_EQ(reports[1], "mons " + std::to_string(monitors.size()));
  EXPECT_EQ(reports[2].rfind("cur ", 0), 0U) << reports[2];
  browsers().call({{"op", "dispose"}, {"id", "r"}});

  const int width = std::stoi(primary[3]);
  const int height = std::stoi(primary[4]);
  const test::WindowPlace place{std::stoi(primary[1]), std::stoi(primary[2]), width, height};
  test::RecorderWindow window(wine_->prefix(), recorder_path, engine().display(), place);
  ASSERT_TRUE(window.ready(WINE_WAIT)) << "recorder did not start";

  // The pointer first, so that the buttons and the wheel act on the window.
  // What SendInput delivers carries the mark; the pointer placement does not
  // go through it, and characters come from the window's own TranslateMessage.
  struct Arrival {
    std::string line;  // the recorder line up to its extra value
    bool marked;
  };
  struct Case {
    const char* line;
    std::vector<Arrival> expected;  // in order
  };
  const std::string at = std::to_string(place.left + 300) + " " + std::to_string(place.top + 200);
  // A typed code unit: a key-down of VK_PACKET, then its character.
  auto typed = [](int code_unit) {
    return std::vector<Arrival>{{"keydown 231 ", true}, {"char " + std::to_string(code_unit) + " ", false}};
  };
  auto joined = [](std::vector<std::vector<Arrival>> parts) {
    std::vector<Arrival> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"ma 300 200", {{"move " + at + " ", false}}},
      {"cl", {{"ldown " + at + " ", true}, {"lup " + at + " ", true}}},
      {"cr", {{"rdown " + at + " ", true}, {"rup " + at + " ", true}}},
      {"s 2", {{"wheel -240 ", true}}},
      {"s -1", {{"wheel 120 ", true}}},
      // Virtual key, then scan code and the extended flag.
      {"k Enter", {{"keydown 13 28 0 ", true}, {"keyup 13 28 0 ", true}}},
      {"k Tab", {{"keydown 9 15 0 ", true}, {"keyup 9 15 0 ", true}}},
      {"k ArrowLeft", {{"keydown 37 75 1 ", true}, {"keyup 37 75 1 ", true}}},
      {"k Delete", {{"keydown 46 83 1 ", true}, {"keyup 46 83 1 ", true}}},
      // Alt is let go at the end of a combination.
      {"kc altf4",
       {{"syskeydown 18 ", true}, {"syskeydown 115 ", true}, {"syskeyup 115 ", true}, {"keyup 18 ", true}}},
      {"kc alttab",
       {{"syskeydown 18 ", true}, {"syskeydown 9 ", true}, {"syskeyup 9 ", true}, {"keyup 18 ", true}}},
      {"kc win", {{"keydown 91 ", true}, {"keyup 91 ", true}}},
      // A character beyond the Basic Multilingual Plane comes as its two code units.
      {"t h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
       joined({typed(104), typed(233), typed(8364), typed(55348), typed(56606)})},
      {"t a\tb", joined({typed(97), {{"keydown 9 15 0 ", true}}, typed(98)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::size_t from = window.line_count();
    ASSERT_TRUE(send("a", "ctrl", std::string(c.line) + "\n")["sent"].get<bool>());
    for (const Arrival& expected : c.expected) {
      auto got = window.wait_line(expected.line, from, ARRIVAL_WAIT);
      ASSERT_TRUE(got.has_value()) << "no \"" << expected.line << "\"; recorder:\n" << joined_lines(window);
      const unsigned long long mark = std::stoull(words(got->second).back());
      if (expected.marked) {
        EXPECT_EQ(mark, INJECTED_MARK) << got->second;
      }
      from = got->first + 1;
    }
  }

  // The X pointer is where SetCursorPos put it, in the X server's own
  // pixels, and the cursor report follows it. Positions are clamped to the
  // selected display; a display number beyond the list selects the last.
  struct Placement {
    std::string line;
    int x;
    int y;
  };
  const std::vector<Placement> placements = {
      {"ma 0 0", 0, 0},
      {"ma " + std::to_string(width - 1) + " " + std::to_string(height - 1), width - 1, height - 1},
      {"ma 123 45", 123, 45},
      {"ma 100000 -7", width - 1, 0},
      {"mr -100000 45", 0, 45},
      {"mr 10 20", 10, 65},
      {"mon 7\nma 1 2", 1, 2},
  };
  test::ChildOptions x_client;
  x_client.env["DISPLAY"] = engine().display();
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.line);
    ASSERT_TRUE(send("a", "ctrl", p.line + "\n")["sent"].get<bool>());
    const std::string want =
        "x:" + std::to_string(place.left + p.x) + " y:" + std::to_string(place.top + p.y);
    std::string seen;
    EXPECT_TRUE(test::eventually(
        [&] {
          seen = test::run_command({"xdotool", "getmouselocation"}, x_client, 10000).out;
          return seen.rfind(want + " ", 0) == 0;
        },
        ARRIVAL_WAIT, 100ms))
        << seen;
    EXPECT_TRUE(await_ctrl("a", "cur " + std::to_string(p.x) + " " + std::to_string(p.y)));
  }
  // A pointer moved on the X server is what GetCursorPos reads.
  ASSERT_EQ(test::run_command({"xdotool", "mousemove", "700", "300"}, x_client, 10000).exit_code, 0);
  EXPECT_TRUE(
      await_ctrl("a", "cur " + std::to_string(700 - place.left) + " " + std::to_string(300 - place.top)));
}

TEST_F(ViewerUnderWine, ClipboardGoesBothWaysThroughWinesXClipboardWithoutEcho) {
  ASSERT_TRUE(viewer_a()) << engine().error() << engine().output();
  ASSERT_TRUE(engine().wait_line("webrtc: clip channel open", 0, WINE_WAIT)) << engine().output();
  const std::string& display = engine().display();
  // A text copied on the host reaches the viewer, and a viewer that joins
  // later gets it at once when its channel opens; after that, each viewer's
  // polling has started. Each X owner stays until the next text takes its
  // place: one that left would empty Wine's clipboard.
  const std::string seed = "copied before the second viewer";
  test::HostClipboardOwner seed_owner(display, seed);
  auto seen = next_clip_text("a");
  ASSERT_TRUE(seen.has_value()) << "viewer a got no clip line";
  EXPECT_EQ((*seen)["text"], seed);
  ASSERT_TRUE(engine().connect("b")) << engine().error();
  auto initial = next_clip_text("b");
  ASSERT_TRUE(initial.has_value()) << "viewer b got no text at its channel's opening";
  EXPECT_EQ((*initial)["text"], seed);
  browsers().take_events("a", "clip");
  browsers().take_events("b", "clip");

  struct ViewerText {
    const char* what;
    std::string sent;
    std::string on_host;
  };
  const std::vector<ViewerText> from_viewer = {
      {"non-ASCII",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 tab\there",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 tab\there"},
      // Cleaned: a zero-width space and the CR LF at the end are dropped.
      {"cleaned", "zero\xE2\x80\x8Bwidth\r\n", "zerowidth"},
  };
  for (const ViewerText& t : from_viewer) {
    SCOPED_TRACE(t.what);
    ASSERT_TRUE(browsers().call({{"op", "clip"}, {"id", "a"}, {"text", t.sent}})["sent"].get<bool>());
    std::optional<std::string> host;
    EXPECT_TRUE(test::eventually(
        [&] {
          host = test::host_clipboard_text(display);
          return host == t.on_host;
        },
        ARRIVAL_WAIT, X_CLIPBOARD_STEP))
        << (host ? *host : "(none)");
    // Neither the sender nor the other viewer gets it back: the polls that see it are within the echo window.
    std::this_thread::sleep_for(3s);
    for (const char* id : {"a", "b"}) {
      for (const json& e : browsers().take_events(id, "clip")) {
        ADD_FAILURE() << "viewer " << id << " got " << e.dump();
      }
    }
  }

  // Host to viewers: an X application copies text; each viewer gets it once.
  const std::string from_host =
      "\xC3\x9Cn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9 \xE2\x9C\x93 from the host";
  test::HostClipboardOwner host_owner(display, from_host);
  for (const char* id : {"a", "b"}) {
    auto got = next_clip_text(id);
    ASSERT_TRUE(got.has_value()) << "viewer " << id << " got no clip line";
    EXPECT_EQ((*got)["text"], from_host) << id;
  }
  // Wine's bridge to the X clipboard now and then turns one X copy into two
  // changes of its own clipboard, and each change is sent, as on Windows;
  // another text never comes.
  std::this_thread::sleep_for(3s);
  for (const char* id : {"a", "b"}) {
    for (const json& e : browsers().take_events(id, "clip")) {
      EXPECT_TRUE(e["text"].is_null() || e["text"] == from_host) << "viewer " << id << " got " << e.dump();
    }
  }

  // The same text as a viewer's last, copied on the host well after the echo window: it is reported.
  const std::string again = "copied twice";
  ASSERT_TRUE(browsers().call({{"op", "clip"}, {"id", "a"}, {"text", again}})["sent"].get<bool>());
  ASSERT_TRUE(test::eventually([&] { return test::host_clipboard_text(display) == again; }, ARRIVAL_WAIT,
                               X_CLIPBOARD_STEP));
  std::this_thread::sleep_for(2500ms);
  browsers().take_events("a", "clip");
  test::HostClipboardOwner again_owner(display, again);
  auto got = next_clip_text("a");
  ASSERT_TRUE(got.has_value()) << "the host's own copy of the same text was taken for an echo";
  EXPECT_EQ((*got)["text"], again);

  // Viewer lines that change nothing; 400 ms apart, as a refused line starts
  // the 250 ms spacing too. A good line after them still goes through.
  struct Refused {
    const char* what;
    const char* line;
  };
  const std::vector<Refused> refused = {
      {"nothing after the word", "clip \n"},
      {"not base64", "clip !!!\n"},
      {"bytes that are not UTF-8", "clip //4gYmFk\n"},
      {"empty once cleaned (U+200B U+200E CR LF)", "clip 4oCL4oCODQo=\n"},
      {"another word", "clap Zmlyc3Qgb2YgdHdv\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(send("a", "clip", r.line)["sent"].get<bool>());
    std::this_thread::sleep_for(400ms);
  }
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(test::host_clipboard_text(display), again);
  // "first of two" in base64.
  ASSERT_TRUE(send("a", "clip", "clip Zmlyc3Qgb2YgdHdv\n")["sent"].get<bool>());
  EXPECT_TRUE(test::eventually([&] { return test::host_clipboard_text(display) == "first of two"; },
                               ARRIVAL_WAIT, X_CLIPBOARD_STEP));
}

// Last: it locks every login of this engine for 30 s.
TEST_F(ViewerUnderWine, FiveWrongAnswersOnOneConnectionLockEveryConnectionOut) {
  const std::size_t from = engine().line_count();
  // The page proves a wrong password: its answer is the first rejection.
  const std::string failure =
      e2e::join_viewer(engine().service(), browsers(), engine().host_id(), "00000000", "w");
  EXPECT_NE(failure.find("auth bad"), std::string::npos) << failure;
  // Nothing of an unproven viewer takes effect: neither its input nor its clipboard text.
  ASSERT_TRUE(send("w", "ctrl", "ma 5 5\n")["sent"].get<bool>());
  // "second of two" in base64.
  ASSERT_TRUE(send("w", "clip", "clip c2Vjb25kIG9mIHR3bw==\n")["sent"].get<bool>());
  const std::string wrong = "auth " + std::string(64, 'a') + "\n";
  for (int attempt = 2; attempt <= 5; ++attempt) {
    ASSERT_TRUE(send("w", "ctrl", wrong)["sent"].get<bool>()) << attempt;
    auto reply = browsers().next_event("w", "ctrl", ARRIVAL_WAIT);
    ASSERT_TRUE(reply.has_value()) << attempt;
    EXPECT_EQ((*reply)["text"], "auth bad\n") << attempt;
  }
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_TRUE(engine().wait_line("webrtc: auth rejected (attempt " + std::to_string(attempt) + ")", from,
                                   ARRIVAL_WAIT))
        << engine().output();
  }
  test::ChildOptions x_client;
  x_client.env["DISPLAY"] = engine().display();
  EXPECT_NE(test::run_command({"xdotool", "getmouselocation"}, x_client, 10000).out.rfind("x:5 y:5 ", 0), 0U);
  EXPECT_NE(test::host_clipboard_text(engine().display()), "second of two");
  // The fifth rejection closes that connection.
  EXPECT_TRUE(test::eventually(
      [&] {
        const json r = browsers().query("w");
        return !r.is_null() && r["connection"] != "connected" && r["connection"] != "connecting";
      },
      ARRIVAL_WAIT, 200ms));
  // Another connection, with the right password, is refused unchecked.
  const std::size_t before_right = engine().line_count();
  const std::string locked =
      e2e::join_viewer(engine().service(), browsers(), engine().host_id(), engine().password(), "x");
  EXPECT_NE(locked.find("auth wait"), std::string::npos) << locked;
  EXPECT_FALSE(engine().wait_line("webrtc: viewer authenticated", before_right, 2s));
}

}  // namespace
}  // namespace corvel

// The viewer page in a real headless Chromium (phone-sized, touch emulation,
// and a desktop with mouse and keyboard) against the real server: what its
// gestures send is checked on the input channel behind "/input".
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/input_protocol.h"
#include "http/local_http_server.h"
#include "http/local_pages.h"
#include "support/loopback_server.h"
#include "support/child_process.h"
#include "support/input_event_text.h"

namespace corvel {
namespace {

using nlohmann::json;

constexpr std::string_view TOKEN = "pAge-t0ken12";
const std::filesystem::path HARNESS = std::filesystem::path(CORVEL_BROWSER_HARNESS) / "local_viewer.mjs";

class ViewerPage : public ::testing::Test, protected test::LoopbackServer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(HARNESS.parent_path() / "node_modules/playwright-core"))
        << "scripts/install-deps test installs the browser harness";
    start_server(std::string(TOKEN), viewer_page(), rtc_page("https://site.example/connect#x"));
  }

  // Runs one mode of the harness; every JSON line it prints, in order.
  // At each {"mark": name} the events received since the previous mark
  // are filed under that name (the page marks once its posts are answered,
  // and waits for the byte on the ack pipe before it goes on).
  std::vector<json> run_harness(const std::string& mode) {
    int ack[2];
    EXPECT_EQ(::pipe2(ack, O_CLOEXEC), 0);
    test::ChildOptions options;
    options.capture_stdout = true;
    options.keep_fds = {ack[0]};
    options.env["LOCAL_VIEWER_ACK_FD"] = std::to_string(ack[0]);
    test::ChildProcess browser(
        {"node", HARNESS.string(), "http://127.0.0.1:" + std::to_string(server->port()), std::string(TOKEN),
         mode},
        options);
    ::close(ack[0]);
    std::vector<json> lines;
    while (auto line = browser.read_line(60000)) {
      json msg = json::parse(*line, nullptr, false);
      lines.push_back(msg);
      if (msg.contains("mark")) {
        std::vector<std::string>& got = received[msg["mark"].get<std::string>()];
        while (auto event = channel.second.try_receive()) got.push_back(test::describe(*event));
        EXPECT_EQ(::write(ack[1], "\n", 1), 1);
      }
      if (msg.contains("error") || msg.value("mark", "") == "end") break;
    }
    ::close(ack[1]);
    return lines;
  }

  std::map<std::string, std::vector<std::string>> received;
};

std::vector<std::string> events_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(test::describe(parse_input_line(line)));
  return out;
}

TEST_F(ViewerPage, GesturesSendTheirLines) {
  const std::vector<json> lines = run_harness("input");
  ASSERT_FALSE(lines.empty());
  ASSERT_FALSE(lines.back().contains("error")) << lines.back().dump();
  ASSERT_EQ(lines.back().value("mark", ""), "end");

  struct Case {
    std::string gesture;
    std::vector<std::string> lines;
  };
  // SENS 1.9 over the zoom, rounded as JavaScript rounds (halves upwards).
  const std::vector<Case> cases = {
      {"tap", {"cl"}},
      {"tap_drag", {"cl", "ld", "mr 38 0", "mr 38 0", "mr 38 0", "lu"}},
      {"two_finger_tap", {"cr"}},
      {"two_finger_tap_one_after_the_other", {"cr"}},
      {"two_finger_scroll", {"s -1", "s -1", "s -1", "s 1"}},
      {"zoom_2_moves", {"mr 10 0", "mr -9 0"}},
      {"zoom_capped_at_4", {"mr 5 0", "mr -5 0"}},
      {"zoom_floored_at_1", {"mr 19 0", "mr -19 0"}},
      {"two_finger_pan", {}},
      {"keyboard", {"t a", "t b", "t c", "k Backspace"}},
      {"mouse_move", {"mr 19 -9"}},
      {"mouse_buttons", {"cl", "cr"}},
      // A wheel turned towards the user scrolls the remote content down.
      {"wheel", {"s 1", "s -1"}},
      {"keys",
       {"k Enter", "k Tab", "k Escape", "k Delete", "k ArrowUp", "k ArrowDown", "k ArrowLeft", "k ArrowRight",
        "k Backspace"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(received.contains(c.gesture)) << c.gesture;
    EXPECT_EQ(received[c.gesture], events_of(c.lines)) << c.gesture;
  }
}

// Before any image the overlay stands where the cursor is on a 1920x1080
// picture fitted into the 400x800 phone: 75 % across 400 px, and a quarter
// down a 225 px high picture centred vertically.
TEST_F(ViewerPage, OverlayBeforeAnyImageFollowsTheCursor) {
  cursor->with([](CursorNorm& c) { c = CursorNorm{0.75F, 0.25F}; });
  const std::vector<json> lines = run_harness("overlay");
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines.front().contains("overlay")) << lines.front().dump();
  EXPECT_DOUBLE_EQ(lines.front()["overlay"][0].get<double>(), 300.0);
  EXPECT_DOUBLE_EQ(lines.front()["overlay"][1].get<double>(), 287.5 + 56.25);

  // The hint banner wraps on the narrow phone instead of running off both sides.
  ASSERT_GE(lines.size(), 2U);
  ASSERT_TRUE(lines[1].contains("hint")) << lines[1].dump();
  EXPECT_GE(lines[1]["hint"][0].get<double>(), 0.0);
  EXPECT_LE(lines[1]["hint"][1].get<double>(), 400.0);
}

}  // namespace
}  // namespace corvel

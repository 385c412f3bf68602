// The route table on raw request targets, the cursor text and "/input" bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "http/local_pages.h"
#include "http/local_routes.h"

namespace corvel {
namespace {

constexpr std::string_view TOKEN = "tok3n-ABCDEF";
constexpr std::string_view CODE = "d3v9";

TEST(LocalRoutes, TableOnTheRawTarget) {
  struct Case {
    std::string target;
    LocalRoute route;
  };
  const std::string k = std::string(TOKEN);
  const std::vector<Case> cases = {
      {"/frame.jpg", LocalRoute::NotFound},
      {"/", LocalRoute::NotFound},
      {"/rtc", LocalRoute::NotFound},
      {"/input", LocalRoute::NotFound},
      {"/cursor?k=tok3n-ABCDE", LocalRoute::NotFound},  // part of the token
      {"/frame.jpg?k=tok3n%2DABCDEF", LocalRoute::NotFound},  // not decoded
      {"/frame.jpg?k=" + k, LocalRoute::Frame},
      {"/frame.jpg?k=" + k + "&t=123", LocalRoute::Frame},
      {"/frame.jpgx?k=" + k, LocalRoute::Frame},
      {"/cursor?k=" + k, LocalRoute::Cursor},
      {"/input?k=" + k, LocalRoute::Input},
      {"/" + k + "/input", LocalRoute::ViewerPage},  // token in the path; prefix decides
      {"/input/" + k, LocalRoute::Input},
      {"/rtc?k=" + k, LocalRoute::RtcPage},
      {"/rtc/below/it?k=" + k, LocalRoute::RtcPage},
      {"/d3v9?k=" + k, LocalRoute::RtcPage},
      {"/d3v9x?k=" + k, LocalRoute::RtcPage},
      {"/rtcframe.jpg?k=" + k, LocalRoute::RtcPage},  // the rtc test comes first
      {"/?k=" + k, LocalRoute::ViewerPage},
      {"/anything/else?k=" + k, LocalRoute::ViewerPage},
      {"/Frame.jpg?k=" + k, LocalRoute::ViewerPage},
      {"http://host/frame.jpg?k=" + k, LocalRoute::ViewerPage},  // absolute form: no prefix matches
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_for(c.target, TOKEN, CODE), c.route) << c.target;
  }
}

TEST(LocalRoutes, CursorTextIsShortestWithoutExponent) {
  struct Case {
    float value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.5F, "0.5"},
      {1.0F, "1"},
      {0.0F, "0"},
      {0.1F, "0.1"},
      {0.3333333F, "0.3333333"},
      {1e-7F, "0.0000001"},
      {1e-10F, "0.0000000001"},
      {2.5e6F, "2500000"},
      {-0.25F, "-0.25"},
      {0.70000005F, "0.70000005"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
  EXPECT_EQ(cursor_text(CursorNorm{}), "0.5 0.5");
  EXPECT_EQ(cursor_text(CursorNorm{.x = 1.0F, .y = 0.125F}), "1 0.125");
}

TEST(LocalRoutes, InputBodyLines) {
  struct Case {
    std::string body;
    std::vector<std::string_view> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"cl", {"cl"}},
      {"mr 1 2\ncl", {"mr 1 2", "cl"}},
      {"mr 1 2\r\ncl\r\n", {"mr 1 2", "cl"}},
      {"a\r", {"a\r"}},  // a CR counts only before a LF
      {"a\r\r\nb", {"a\r", "b"}},
      {"\n\ncl", {"", "", "cl"}},
      {"cl\n", {"cl"}},
      {"t caf\xc3\xa9\ncl", {"t caf\xc3\xa9", "cl"}},
      {"cl\nt \xc3(\ncr", {}},  // invalid UTF-8 anywhere: empty
  };
  for (const Case& c : cases) EXPECT_EQ(input_body_lines(c.body), c.lines) << c.body;
}

struct Fixture {
  std::pair<InputSender, InputReceiver> channel = make_input_channel();
  LocalServerContext context{
      .access_token = std::string(TOKEN),
      .dev_room_code = std::string(CODE),
      .jpeg_latest = std::make_shared<JpegLatest>(),
      .cursor_norm = std::make_shared<Locked<CursorNorm>>(),
      .cursor_demand = std::make_shared<CursorDemand>(),
      .input_tx = channel.first,
      .viewer_page = "VIEWER",
      .rtc_page = "RTC",
      .own_names = {},
  };
  std::vector<InputEvent> drained() {
    std::vector<InputEvent> events;
    while (auto e = channel.second.try_receive()) events.push_back(*e);
    return events;
  }
};

TEST(LocalRoutes, AnswersCarryStatusTypeAndBody) {
  Fixture f;
  const auto text = [](const LocalAnswer& a) { return std::string(a.body.begin(), a.body.end()); };
  LocalAnswer missing = answer_for(LocalRoute::NotFound, f.context);
  EXPECT_EQ(missing.status, 404U);
  EXPECT_EQ(missing.content_type, "text/plain; charset=UTF-8");
  EXPECT_EQ(text(missing), "Not found");

  LocalAnswer empty_frame = answer_for(LocalRoute::Frame, f.context);
  EXPECT_EQ(empty_frame.status, 200U);
  EXPECT_EQ(empty_frame.content_type, "image/jpeg");
  EXPECT_TRUE(empty_frame.body.empty());
  EXPECT_TRUE(f.context.jpeg_latest->take_request()) << "a read asks the encoder for a fresh image";
  f.context.jpeg_latest->publish({0xff, 0xd8, 0xff, 0xd9});
  EXPECT_EQ(answer_for(LocalRoute::Frame, f.context).body,
            (std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0xd9}));

  EXPECT_EQ(text(answer_for(LocalRoute::Cursor, f.context)), "0.5 0.5");
  f.context.cursor_norm->store({.x = 0.25F, .y = 1.0F});
  EXPECT_EQ(text(answer_for(LocalRoute::Cursor, f.context)), "0.25 1");
  EXPECT_EQ(answer_for(LocalRoute::Cursor, f.context).content_type, "text/plain; charset=UTF-8");

  EXPECT_EQ(text(answer_for(LocalRoute::ViewerPage, f.context)), "VIEWER");
  EXPECT_EQ(text(answer_for(LocalRoute::RtcPage, f.context)), "RTC");
  EXPECT_EQ(answer_for(LocalRoute::RtcPage, f.context).content_type, "text/html; charset=utf-8");
}

TEST(LocalRoutes, InputBodyReachesTheChannelInOrder) {
  Fixture f;
  LocalAnswer ok = answer_input("mr 5 -3\r\nbogus\ncl\ns 2", f.context);
  EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "ok");
  EXPECT_EQ(f.drained(), (std::vector<InputEvent>{MoveRel{5, -3}, ClickLeft{}, Scroll{2}}));

  LocalAnswer still_ok = answer_input("nothing valid", f.context);
  EXPECT_EQ(std::string(still_ok.body.begin(), still_ok.body.end()), "ok");
  EXPECT_TRUE(f.drained().empty());
  answer_input("cl\n\xff", f.context);
  EXPECT_TRUE(f.drained().empty()) << "invalid UTF-8 counts as empty";

  f.channel.second.close();  // the injector has ended: sends are dropped, the answer stays
  EXPECT_EQ(answer_input("cl", f.context).status, 200U);
}

// A flood of input while synthesis takes nothing: the channel keeps its
// bound, the rest is dropped and counted, and a viewer's release still gets in.
TEST(LocalRoutes, InputFloodIsBoundedAndTheReleaseStillArrives) {
  constexpr std::size_t LINES = 200'000;
  Fixture f;
  std::string body;
  for (std::size_t i = 0; i < LINES; ++i) body += "mr 1 1\n";
  EXPECT_EQ(answer_input(body, f.context).status, 200U);
  EXPECT_EQ(f.channel.second.dropped(), LINES - INPUT_CHANNEL_CAPACITY);

  f.channel.first.send_always(LeftUp{});
  const std::vector<InputEvent> queued = f.drained();
  ASSERT_EQ(queued.size(), INPUT_CHANNEL_CAPACITY + 1);
  EXPECT_EQ(static_cast<std::size_t>(std::count(queued.begin(), queued.end(), InputEvent(MoveRel{1, 1}))),
            INPUT_CHANNEL_CAPACITY);
  EXPECT_EQ(queued.back(), InputEvent(LeftUp{}));
}

TEST(LocalPages, ViewerIsOneDocumentAndRtcPointsToTheLink) {
  const std::string viewer = viewer_page();
  EXPECT_NE(viewer.find("<title>Corvel</title>"), std::string::npos);
  EXPECT_NE(viewer.find("const SENS = 1.9;"), std::string::npos) << "script written inline";
  EXPECT_NE(viewer.find("background: #0b1120;"), std::string::npos) << "style written inline";
  EXPECT_EQ(viewer.find("<script src="), std::string::npos);
  EXPECT_EQ(viewer.find("<link rel=\"stylesheet\""), std::string::npos);

  const std::string rtc = rtc_page("https://site.example/connect#A&B<\"x\">");
  EXPECT_NE(rtc.find("href=\"https://site.example/connect#A&amp;B&lt;&quot;x&quot;&gt;\""), std::string::npos)
      << rtc;
  EXPECT_EQ(rtc.find("{{"), std::string::npos);
  EXPECT_NE(rtc.find("<title>Corvel</title>"), std::string::npos);
}

}  // namespace
}  // namespace corvel

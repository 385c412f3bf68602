#include "core/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/child_process.h"
#include "support/xvfb.h"
#include "test/eventually.h"
#include "test/temp_folder.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = ClipEchoState::Clock;
using test::ChildOptions;
using test::run_command;

// A clock that stands still at `t`.
ClipClock at(Clock::time_point t) {
  return [t] { return t; };
}

TEST(ClipTextHash, IsDjb2OverTheUtf8Bytes) {
  EXPECT_EQ(clip_text_hash(""), 5381U);
  EXPECT_EQ(clip_text_hash("abc"), 193'485'963U);
  EXPECT_EQ(clip_text_hash("hello world"), 894'552'257U);  // wrapped at 32 bits
  EXPECT_EQ(clip_text_hash("\xC3\xA9"), (5381U * 33U + 0xC3U) * 33U + 0xA9U);  // bytes, unsigned
}

TEST(ClipOpenPause, CyclesFromEightToTwelveMilliseconds) {
  std::vector<long> pauses;
  for (int i = 0; i < 7; ++i) pauses.push_back(static_cast<long>(clip_open_pause(i).count()));
  EXPECT_EQ(pauses, (std::vector<long>{8, 9, 10, 11, 12, 8, 9}));
}

// A clipboard that another program holds for the first `busy_tries` tries,
// and whose data hand-over can be refused.
class ContendedClipboard final : public ClipboardAccess {
 public:
  explicit ContendedClipboard(int busy) : busy_tries(busy) {}
  bool try_open() override { return ++tries > busy_tries; }
  void close() override { ++closes; }
  std::optional<std::string> read_text() override {
    ++touched;
    return "x";
  }
  std::expected<void, ClipboardWriteError> write_text(std::string_view) override {
    ++touched;
    if (!refusal.empty()) return std::unexpected(ClipboardWriteError{refusal});
    return {};
  }
  std::uint32_t sequence_number() override { return 7; }
  int busy_tries;
  std::string refusal;
  int tries = 0, closes = 0, touched = 0;
};

TEST(ClipboardBusy, GivesUpAfterFiftyTriesWithoutTouchingIt) {
  ContendedClipboard held(1000);
  ClipEchoState echo;
  EXPECT_FALSE(clipboard_set_text(held, "text", echo, Clock::now));
  EXPECT_EQ(held.tries, CLIP_OPEN_ATTEMPTS);
  EXPECT_FALSE(clipboard_get_text(held).has_value());
  EXPECT_EQ(held.tries, 2 * CLIP_OPEN_ATTEMPTS);
  EXPECT_EQ(held.touched, 0);
  EXPECT_EQ(held.closes, 0);
  EXPECT_EQ(echo.hash(), 0U);  // a failed write records nothing
}

TEST(ClipboardBusy, ALateOpenIsUsedAndClosedOnce) {
  ContendedClipboard clipboard(CLIP_OPEN_ATTEMPTS - 1);  // the last try succeeds
  EXPECT_EQ(clipboard_get_text(clipboard), "x");
  EXPECT_EQ(clipboard.closes, 1);
  ClipEchoState echo;
  EXPECT_TRUE(clipboard_set_text(clipboard, "abc", echo, Clock::now));
  EXPECT_EQ(clipboard.closes, 2);
  EXPECT_EQ(echo.hash(), 193'485'963U);
}

TEST(ClipboardBusy, RefusedDataIsReportedAndNotRecorded) {
  ContendedClipboard clipboard(0);
  clipboard.refusal = "Access is denied.";
  ClipEchoState echo;
  const auto before = echo.time();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(clipboard_set_text(clipboard, "abc", echo, Clock::now));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "clip: SetClipboardData failed: Access is denied.\n");
  EXPECT_EQ(clipboard.closes, 1);
  EXPECT_EQ(echo.hash(), 0U);
  EXPECT_EQ(echo.time(), before);
}

// Another program holds the clipboard for five tries; each try moves the
// clock on by 100 ms. The echo's time and the poll's "now" are the times
// after the open, so the 1.5 s window is not eaten by the waiting.
TEST(ClipboardBusy, TimesAreTakenAfterTheOpenHasWaited) {
  const auto t0 = Clock::now();
  {
    ContendedClipboard clipboard(5);
    ClipEchoState echo;
    ASSERT_TRUE(clipboard_set_text(clipboard, "abc", echo, [&] { return t0 + clipboard.tries * 100ms; }));
    EXPECT_EQ(echo.time(), t0 + 600ms);
  }
  {
    ContendedClipboard clipboard(5);
    ClipEchoState echo;
    echo.set_hash(clip_text_hash("x"));  // what the fake reads back
    echo.set_time(t0);
    std::uint32_t last = 0;
    auto clock = [&] { return t0 + 1000ms + clipboard.tries * 100ms; };
    EXPECT_EQ(clipboard_poll(clipboard, echo, last, clock), ClipPollResult::changed_to("x"))
        << "1.6 s after the write, once the text was read";
  }
}

// The real X clipboard of a private server, with xclip as the other program.
class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", x_.display().c_str(), 1);
    env_.env["DISPLAY"] = x_.display();
    clipboard_ = ClipboardAccess::create();
  }

  // xclip keeps serving from the background until someone else owns it;
  // it takes the selection after it returns, so wait for the owner change.
  void xclip_put(const std::string& bytes, const std::string& target = "UTF8_STRING") {
    std::uint32_t before = clipboard_->sequence_number();
    auto file = dir_.path() / ("in" + std::to_string(++files_));
    std::ofstream(file, std::ios::binary) << bytes;
    auto r = run_command({"sh", "-c",
                          "xclip -selection clipboard -t " + target + " -i '" + file.string() +
                              "' </dev/null >/dev/null 2>&1"},
                         env_);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_TRUE(test::eventually([&] { return clipboard_->sequence_number() != before; }, 5s))
        << "xclip did not take the clipboard";
  }

  std::string xclip_get(const std::string& target = "UTF8_STRING") {
    auto r = run_command({"xclip", "-selection", "clipboard", "-t", target, "-o"}, env_, 10000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  test::Xvfb x_{false, 640, 480};
  test::TempFolder dir_;
  ChildOptions env_;
  int files_ = 0;
  std::unique_ptr<ClipboardAccess> clipboard_;
};

const std::vector<std::string>& sample_texts() {
  static const std::vector<std::string> texts = {
      "plain ascii",
      "Grüße, naïve café — ½",
      "beyond the plane: \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",  // two surrogate-pair characters
      std::string(CLIP_TEXT_MAX_BYTES, 'a'),
      "line one\nline two\r\n",
  };
  return texts;
}

TEST_F(X11ClipboardTest, SetTextReachesOtherPrograms) {
  for (const std::string& text : sample_texts()) {
    ClipEchoState echo;
    auto now = Clock::now();
    ASSERT_TRUE(clipboard_set_text(*clipboard_, text, echo, at(now))) << text.substr(0, 40);
    EXPECT_TRUE(xclip_get() == text) << text.substr(0, 40);
    EXPECT_EQ(echo.hash(), clip_text_hash(text));
    EXPECT_EQ(echo.time(), now);
  }
}

TEST_F(X11ClipboardTest, OffersTheTextTargetsAndLatin1String) {
  ClipEchoState echo;
  ASSERT_TRUE(clipboard_set_text(*clipboard_, "café \xF0\x9F\x98\x80", echo, Clock::now));
  std::string targets = xclip_get("TARGETS");
  for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) {
    EXPECT_NE(targets.find(t), std::string::npos) << targets;
  }
  EXPECT_EQ(xclip_get("STRING"), "caf\xE9 ?");
  EXPECT_EQ(xclip_get("TEXT"), "café \xF0\x9F\x98\x80");
}

TEST_F(X11ClipboardTest, GetTextReadsOtherPrograms) {
  for (const std::string& text : sample_texts()) {
    xclip_put(text);
    EXPECT_TRUE(clipboard_get_text(*clipboard_) == text) << text.substr(0, 40);
  }
  // An owner that offers only STRING is read as Latin-1.
  xclip_put("caf\xE9", "STRING");
  EXPECT_EQ(clipboard_get_text(*clipboard_), "café");
}

TEST_F(X11ClipboardTest, ReadsATextSentInPieces) {
  // Far above the largest single request: xclip hands it over incrementally.
  std::string big;
  for (int i = 0; big.size() < 6'000'000; ++i) big += std::to_string(i) + " ";
  xclip_put(big);
  auto text = clipboard_get_text(*clipboard_);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), big.size());
  EXPECT_TRUE(*text == big);
}

TEST_F(X11ClipboardTest, ReadsItsOwnTextBack) {
  ClipEchoState echo;
  for (const std::string& text : sample_texts()) {
    ASSERT_TRUE(clipboard_set_text(*clipboard_, text, echo, Clock::now));
    EXPECT_TRUE(clipboard_get_text(*clipboard_) == text) << text.substr(0, 40);
  }
}

TEST_F(X11ClipboardTest, OverLongTextIsRefusedAndTheClipboardKept) {
  xclip_put("kept");
  ClipEchoState echo;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(clipboard_set_text(*clipboard_, std::string(CLIP_TEXT_MAX_BYTES + 1, 'b'), echo, Clock::now));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "clip: set rejected (12001 B > cap)\n");
  EXPECT_EQ(xclip_get(), "kept");
  EXPECT_EQ(echo.hash(), 0U);
  // The cap counts UTF-8 bytes, not characters: 4,001 three-byte characters.
  std::string wide;
  for (int i = 0; i < 4001; ++i) wide += "€";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(clipboard_set_text(*clipboard_, wide, echo, Clock::now));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "clip: set rejected (12003 B > cap)\n");
}

TEST_F(X11ClipboardTest, EmptyTextIsSetButReadsAsNone) {
  xclip_put("before");
  ClipEchoState echo;
  ASSERT_TRUE(clipboard_set_text(*clipboard_, "", echo, Clock::now));
  EXPECT_EQ(echo.hash(), 5381U);
  EXPECT_EQ(xclip_get(), "");
  EXPECT_FALSE(clipboard_get_text(*clipboard_).has_value());
}

TEST_F(X11ClipboardTest, PollReportsEachChangeOnce) {
  ClipEchoState echo;  // an hour old: nothing is an echo
  std::uint32_t last = clipboard_->sequence_number();
  auto poll = [&] { return clipboard_poll(*clipboard_, echo, last, Clock::now); };

  EXPECT_EQ(poll(), ClipPollResult::unchanged());
  std::uint32_t before = last;
  xclip_put("from another program");
  EXPECT_EQ(poll(), ClipPollResult::changed_to("from another program"));
  EXPECT_NE(last, before);
  EXPECT_EQ(poll(), ClipPollResult::unchanged());

  auto png = std::string("\x89PNG\r\n\x1a\n", 8);
  xclip_put(png, "image/png");
  EXPECT_EQ(poll(), ClipPollResult::no_text());
  EXPECT_EQ(poll(), ClipPollResult::unchanged());
}

TEST_F(X11ClipboardTest, OwnWriteIsCountedBeforeSetReturns) {
  ClipEchoState echo;
  std::uint32_t before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_set_text(*clipboard_, "one", echo, Clock::now));
  std::uint32_t after_one = clipboard_->sequence_number();
  EXPECT_NE(after_one, before);
  // Writing again while already the owner is a change too.
  ASSERT_TRUE(clipboard_set_text(*clipboard_, "two", echo, Clock::now));
  EXPECT_NE(clipboard_->sequence_number(), after_one);
}

TEST_F(X11ClipboardTest, OwnWriteIsAnEchoForOneAndAHalfSeconds) {
  ClipEchoState echo;
  const auto written = Clock::now();
  std::uint32_t last = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_set_text(*clipboard_, "from the viewer", echo, at(written)));
  EXPECT_EQ(clipboard_poll(*clipboard_, echo, last, at(written + 1499ms)), ClipPollResult::unchanged());

  // The user copies the same text again once the window is over.
  xclip_put("from the viewer");
  EXPECT_EQ(clipboard_poll(*clipboard_, echo, last, at(written + 1500ms)),
            ClipPollResult::changed_to("from the viewer"));

  // Within the window, a different text is no echo.
  ASSERT_TRUE(clipboard_set_text(*clipboard_, "mine", echo, at(written)));
  xclip_put("theirs");
  EXPECT_EQ(clipboard_poll(*clipboard_, echo, last, at(written + 10ms)),
            ClipPollResult::changed_to("theirs"));
}

TEST_F(X11ClipboardTest, TrayCopiesAreNotTakenForEchoes) {
  // The engine's own clipboard, on the display named by DISPLAY.
  ClipEchoState shared;
  std::uint32_t last = system_clipboard().sequence_number();
  ASSERT_TRUE(clipboard_set_text("from the viewer", shared));
  EXPECT_EQ(clipboard_poll(shared, last), ClipPollResult::unchanged());
  clipboard_copy_unrecorded("from the viewer");
  EXPECT_EQ(xclip_get(), "from the viewer");
  EXPECT_EQ(clipboard_poll(shared, last), ClipPollResult::unchanged());  // same text, still an echo
  clipboard_copy_unrecorded("https://site.example/connect#ABC");
  EXPECT_EQ(clipboard_poll(shared, last), ClipPollResult::changed_to("https://site.example/connect#ABC"));
  EXPECT_EQ(clipboard_get_text(), "https://site.example/connect#ABC");
}

TEST(X11ClipboardWithoutServer, ReadsNothingAndWritesNothing) {
  setenv("DISPLAY", ":65000", 1);  // no server there
  auto clipboard = ClipboardAccess::create();
  ClipEchoState echo;
  EXPECT_FALSE(clipboard_set_text(*clipboard, "text", echo, Clock::now));
  EXPECT_FALSE(clipboard_get_text(*clipboard).has_value());
  std::uint32_t last = clipboard->sequence_number();
  EXPECT_EQ(clipboard_poll(*clipboard, echo, last, Clock::now), ClipPollResult::unchanged());
}

}  // namespace
}  // namespace corvel

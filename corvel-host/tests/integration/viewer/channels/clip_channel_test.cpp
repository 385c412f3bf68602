#include "viewer/channels/clip_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "core/base64.h"
#include "core/clipboard.h"
#include "support/child_process.h"
#include "support/fake_data_channel.h"
#include "support/xvfb.h"
#include "test/eventually.h"
#include "test/temp_folder.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;

std::string b64(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct SanitizeCase {
  const char* name;
  std::string in;
  std::string out;
};

class SanitizeViewerText : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeViewerText, KeepsOnlyWhatIsSafeToPaste) {
  EXPECT_EQ(sanitize_viewer_text(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeViewerText,
    ::testing::Values(SanitizeCase{"plain", "hello world", "hello world"},
                      SanitizeCase{"line_ends_at_the_end", "text\r\n\n\r", "text"},
                      SanitizeCase{"tab_and_inner_lf_stay", "a\tb\nc", "a\tb\nc"},
                      SanitizeCase{"inner_cr_goes", "a\r\nb", "a\nb"},
                      SanitizeCase{"other_controls_go",
                                   std::string("a\x00\x01\x1b\x1f"
                                               "b",
                                               6),
                                   "ab"},
                      SanitizeCase{"del_and_c1_stay",
                                   "a\x7f\xc2\x80\xc2\x9f"
                                   "b",
                                   "a\x7f\xc2\x80\xc2\x9f"
                                   "b"},
                      SanitizeCase{"zero_width_and_marks_go", "a\u200b\u200c\u200d\u200e\u200fb", "ab"},
                      SanitizeCase{"embeddings_go", "a\u202a\u202b\u202c\u202d\u202eb", "ab"},
                      SanitizeCase{"isolates_go", "a\u2066\u2067\u2068\u2069b", "ab"},
                      SanitizeCase{"bom_goes", "\ufeffab", "ab"},
                      SanitizeCase{"neighbours_stay", "\u200a\u2010\u2029\u202f\u2065\u206a\ufeff\ufffe",
                                   "\u200a\u2010\u2029\u202f\u2065\u206a\ufffe"},
                      SanitizeCase{"beyond_the_plane", "\U0001F600 ok", "\U0001F600 ok"},
                      SanitizeCase{"only_removed", "\u200b\r\n", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A settable clock shared by the handlers and the test.
class TestClock {
 public:
  Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks_.load())); }
  void set(Clock::time_point t) { ticks_.store(t.time_since_epoch().count()); }
  void advance(Clock::duration d) { ticks_.fetch_add(d.count()); }
  std::function<Clock::time_point()> fn() {
    return [this] { return now(); };
  }

 private:
  std::atomic<Clock::rep> ticks_{Clock::duration(10h).count()};
};

// The real clipboard, with the writes and the change checks counted.
class RecordingClipboard final : public ClipboardAccess {
 public:
  explicit RecordingClipboard(ClipboardAccess& real) : real_(real) {}
  bool try_open() override { return real_.try_open(); }
  void close() override { real_.close(); }
  std::optional<std::string> read_text() override { return real_.read_text(); }
  std::expected<void, ClipboardWriteError> write_text(std::string_view text) override {
    auto result = real_.write_text(text);
    std::lock_guard lock(mutex_);
    writes_.emplace_back(text);
    return result;
  }
  std::uint32_t sequence_number() override {
    looks.fetch_add(1);
    return real_.sequence_number();
  }
  std::vector<std::string> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::atomic<int> looks{0};

 private:
  ClipboardAccess& real_;
  std::mutex mutex_;
  std::vector<std::string> writes_;
};

// One or more viewers' clip channels on the clipboard of a private X server.
class ClipChannelTest : public ::testing::Test {
 protected:
  struct Viewer {
    std::shared_ptr<ViewerState> state = std::make_shared<ViewerState>();
    std::shared_ptr<test::FakeDataChannel> channel = std::make_shared<test::FakeDataChannel>();
    std::shared_ptr<RecordingClipboard> clipboard;
    std::shared_ptr<ClipChannel> clip;
  };

  void SetUp() override {
    setenv("DISPLAY", x_.display().c_str(), 1);
    env_.env["DISPLAY"] = x_.display();
    real_ = ClipboardAccess::create();
  }

  void TearDown() override {
    for (auto& v : viewers_) v->channel->is_gone.store(true);
    handlers_.join();
    blocking_.join();
  }

  Viewer& viewer(bool authenticated = true) {
    auto v = std::make_unique<Viewer>();
    v->state->authenticated.store(authenticated);
    v->state->clip_last_apply.store(clock_.now() - 1s);
    v->clipboard = std::make_shared<RecordingClipboard>(*real_);
    ClipDeps deps;
    deps.clipboard = v->clipboard;
    deps.blocking = blocking_.get_executor();
    deps.now = clock_.fn();
    deps.poll_interval = 20ms;
    deps.timing.auth_wait_polls = 5;
    deps.timing.auth_wait_poll_interval = 10ms;
    v->clip =
        std::make_shared<ClipChannel>(asio::make_strand(handlers_.get_executor()), v->state, echo_, deps);
    viewers_.push_back(std::move(v));
    return *viewers_.back();
  }

  // Hands one message to the handler and waits until its lines are applied.
  void deliver(Viewer& v, std::string_view message) {
    std::promise<void> handled;
    v.clip->clip_message_handler(message, [&] { handled.set_value(); });
    ASSERT_EQ(handled.get_future().wait_for(10s), std::future_status::ready);
  }

  // Another program takes the clipboard (xclip serves it from the background).
  void xclip_put(const std::string& bytes, const std::string& target = "UTF8_STRING") {
    const std::uint32_t before = real_->sequence_number();
    auto file = dir_.path() / ("in" + std::to_string(++files_));
    std::ofstream(file, std::ios::binary) << bytes;
    auto r = test::run_command({"sh", "-c",
                                "xclip -selection clipboard -t " + target + " -i '" + file.string() +
                                    "' </dev/null >/dev/null 2>&1"},
                               env_);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_TRUE(eventually([&] { return real_->sequence_number() != before; })) << "xclip did not take it";
  }

  // Waits for `n` more change checks of the viewer's loop.
  void wait_polls(Viewer& v, int n) {
    const int from = v.clipboard->looks.load();
    ASSERT_TRUE(eventually([&] { return v.clipboard->looks.load() >= from + n; }));
  }

  test::Xvfb x_{false, 640, 480};
  test::TempFolder dir_;
  test::ChildOptions env_;
  int files_ = 0;
  std::unique_ptr<ClipboardAccess> real_;
  TestClock clock_;
  std::shared_ptr<ClipEchoState> echo_ = std::make_shared<ClipEchoState>(Clock::time_point(10h));
  asio::thread_pool handlers_{2};
  asio::thread_pool blocking_{2};
  std::vector<std::unique_ptr<Viewer>> viewers_;
};

struct MessageCase {
  const char* name;
  std::vector<std::string> messages;  // a second apart
  std::vector<std::string> applied;
};

class ClipMessages : public ClipChannelTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ClipMessages, ApplyOnlyCheckedText) {
  Viewer& v = viewer();
  for (const std::string& message : GetParam().messages) {
    clock_.advance(1s);
    deliver(v, message);
  }
  EXPECT_EQ(v.clipboard->writes(), GetParam().applied);
  if (!GetParam().applied.empty()) {
    EXPECT_EQ(clipboard_get_text(*real_), GetParam().applied.back());
  }
}

const std::string BIG_FILL(CLIP_BUFFER_LIMIT - std::string("clip aGk=").size() - 1, ' ');

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipMessages,
    ::testing::Values(
        MessageCase{"plain", {"clip " + b64("hello") + "\n"}, {"hello"}},
        MessageCase{"non_ascii", {"clip " + b64("Grüße \U0001F600") + "\r\n"}, {"Grüße \U0001F600"}},
        MessageCase{"cleaned", {"clip " + b64("a\u200bb\r\n") + "\r\n"}, {"ab"}},
        MessageCase{"payload_trimmed", {"clip \u3000" + b64("hello") + "\u2003 \n"}, {"hello"}},
        MessageCase{"nothing_after_the_word", {"clip \n", "clip    \n"}, {}},
        MessageCase{"not_the_word", {"clip\n", "Clip " + b64("x") + "\n", " clip " + b64("x") + "\n"}, {}},
        MessageCase{"bad_base64", {"clip !!!!\n", "clip aGkxa\n", "clip aG*k\n"}, {}},
        MessageCase{
            "bad_utf8_payload", {"clip " + b64("\xff\xfe") + "\n", "clip " + b64("\xed\xa0\x80") + "\n"}, {}},
        MessageCase{"empty_after_cleaning", {"clip " + b64("\u200b\ufeff\r\n") + "\n"}, {}},
        MessageCase{
            "largest_text", {"clip " + b64(std::string(12'000, 'a')) + "\n"}, {std::string(12'000, 'a')}},
        MessageCase{"too_long", {"clip " + b64(std::string(12'001, 'a')) + "\n"}, {}},
        MessageCase{"split_across_messages", {"clip aGVs", "bG8=\n"}, {"hello"}},
        MessageCase{"invalid_message_dropped_whole", {"clip aGVs", "\xff\n", "bG8=\n"}, {"hello"}},
        // Each message is checked alone: a character cut in two spoils both.
        MessageCase{"character_split_across_messages",
                    {"clip \xe3\x80", "\x80" + b64("lost") + "\n", "clip " + b64("hi") + "\n"},
                    {"hi"}},
        MessageCase{"buffer_at_the_limit", {"clip aGk=" + BIG_FILL, "\n"}, {"hi"}},
        MessageCase{"buffer_past_the_limit",
                    {"clip aGk=" + BIG_FILL + " ", "\n", "clip " + b64("ok") + "\n"},
                    {"ok"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ClipChannelTest, LinesBeforeAuthenticationAreIgnoredNotKept) {
  Viewer& v = viewer(false);
  deliver(v, "clip " + b64("early") + "\nclip aGVs");
  v.state->authenticated.store(true);
  clock_.advance(1s);
  deliver(v, "bG8=\n");
  EXPECT_TRUE(v.clipboard->writes().empty());
  clock_.advance(1s);
  deliver(v, "clip " + b64("late") + "\n");
  EXPECT_EQ(v.clipboard->writes(), std::vector<std::string>{"late"});
}

TEST_F(ClipChannelTest, AppliesAtMostOneLineInAQuarterSecondPerViewer) {
  Viewer& a = viewer();
  Viewer& b = viewer();
  const Clock::time_point t0 = clock_.now();
  deliver(a, "clip " + b64("A") + "\n");
  clock_.set(t0 + 249ms);
  deliver(a, "clip " + b64("dropped") + "\n");
  deliver(b, "clip " + b64("B") + "\n");  // the other viewer is not held back
  clock_.set(t0 + 250ms);
  deliver(a, "clip " + b64("C") + "\n");
  clock_.set(t0 + 600ms);
  deliver(a, "clip " + b64("D") + "\nclip " + b64("second of one message") + "\n");
  // A rejected line starts a new interval too.
  clock_.set(t0 + 1000ms);
  deliver(a, "clip !!!\n");
  clock_.set(t0 + 1100ms);
  deliver(a, "clip " + b64("too soon after the bad one") + "\n");
  clock_.set(t0 + 1250ms);
  deliver(a, "clip " + b64("G") + "\n");
  EXPECT_EQ(a.clipboard->writes(), (std::vector<std::string>{"A", "C", "D", "G"}));
  EXPECT_EQ(b.clipboard->writes(), std::vector<std::string>{"B"});
}

TEST_F(ClipChannelTest, SendsTheHostTextAtOpenUpToTheLimit) {
  struct Case {
    std::string text;
    bool sent;
  };
  for (const Case& c : {Case{std::string(12'000, 'x'), true}, Case{std::string(12'001, 'y'), false}}) {
    xclip_put(c.text);
    Viewer& v = viewer();
    v.clip->clip_open_handler(v.channel);
    wait_polls(v, 3);
    const std::vector<std::string> expected =
        c.sent ? std::vector<std::string>{clip_text_line(c.text)} : std::vector<std::string>{};
    EXPECT_EQ(v.channel->texts(), expected) << c.text.size();
    v.channel->is_gone.store(true);
  }
}

TEST_F(ClipChannelTest, ReportsHostChangesTextOrNot) {
  xclip_put("at open");
  Viewer& v = viewer();
  v.clip->clip_open_handler(v.channel);
  ASSERT_TRUE(eventually([&] { return v.channel->texts().size() == 1; }));
  xclip_put("copied on the host: é");
  ASSERT_TRUE(eventually([&] { return v.channel->texts().size() == 2; }));
  xclip_put(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
  ASSERT_TRUE(eventually([&] { return v.channel->texts().size() == 3; }));
  wait_polls(v, 3);
  xclip_put(std::string(12'001, 'z'));  // too long: never reported
  wait_polls(v, 3);
  EXPECT_EQ(v.channel->texts(),
            (std::vector<std::string>{clip_text_line("at open"), clip_text_line("copied on the host: é"),
                                      std::string(CLIP_NO_TEXT_LINE)}));
}

TEST_F(ClipChannelTest, ViewerTextIsNotEchoedToItsViewerNorBouncedByAnother) {
  xclip_put("initial");
  Viewer& a = viewer();
  Viewer& b = viewer();
  a.clip->clip_open_handler(a.channel);
  b.clip->clip_open_handler(b.channel);
  const std::vector<std::string> initial = {clip_text_line("initial")};
  ASSERT_TRUE(eventually([&] { return a.channel->texts() == initial && b.channel->texts() == initial; }));

  clock_.advance(1s);
  deliver(a, "clip " + b64("from viewer A") + "\n");
  ASSERT_EQ(clipboard_get_text(*real_), "from viewer A");
  wait_polls(a, 3);
  wait_polls(b, 3);
  EXPECT_EQ(a.channel->texts(), initial);
  EXPECT_EQ(b.channel->texts(), initial);

  // A change of the host's own still reaches both.
  xclip_put("from the host");
  const std::vector<std::string> both = {clip_text_line("initial"), clip_text_line("from the host")};
  EXPECT_TRUE(eventually([&] { return a.channel->texts() == both && b.channel->texts() == both; }));
}

TEST_F(ClipChannelTest, TheLoopEndsWhenTheConnectionIsGoneOrASendFails) {
  Viewer& gone = viewer();
  Viewer& refusing = viewer();
  refusing.channel->accept_remaining.store(0);
  std::weak_ptr<ClipChannel> gone_clip = gone.clip;
  std::weak_ptr<ClipChannel> refusing_clip = refusing.clip;
  gone.clip->clip_open_handler(gone.channel);
  refusing.clip->clip_open_handler(refusing.channel);
  gone.clip.reset();
  refusing.clip.reset();
  wait_polls(gone, 2);
  wait_polls(refusing, 2);

  gone.channel->is_gone.store(true);
  EXPECT_TRUE(eventually([&] { return gone_clip.expired(); }));
  EXPECT_FALSE(refusing_clip.expired());  // no change yet, so nothing was sent
  xclip_put("a change");
  EXPECT_TRUE(eventually([&] { return refusing_clip.expired(); }));
}

TEST_F(ClipChannelTest, AViewerNotAuthenticatedInTimeGetsNothing) {
  xclip_put("secret");
  Viewer& v = viewer(false);
  std::weak_ptr<ClipChannel> clip = v.clip;
  v.clip->clip_open_handler(v.channel);
  v.clip.reset();
  EXPECT_TRUE(eventually([&] { return clip.expired(); }));
  v.state->authenticated.store(true);
  EXPECT_TRUE(v.channel->texts().empty());
  EXPECT_EQ(v.clipboard->looks.load(), 0);
}

// Another program copies just after the first read: which order the first
// read and the sequence number come in decides whether that change is seen.
class CopiedAfterFirstRead final : public ClipboardAccess {
 public:
  bool try_open() override { return true; }
  void close() override {}
  std::optional<std::string> read_text() override {
    std::lock_guard lock(mutex_);
    std::string now = text_;
    if (++reads_ == 1) {
      text_ = "copied meanwhile";
      ++sequence_;
    }
    return now;
  }
  std::expected<void, ClipboardWriteError> write_text(std::string_view) override {
    return std::unexpected(ClipboardWriteError{});
  }
  std::uint32_t sequence_number() override {
    std::lock_guard lock(mutex_);
    return sequence_;
  }

 private:
  std::mutex mutex_;
  std::string text_ = "at open";
  int reads_ = 0;
  std::uint32_t sequence_ = 7;
};

TEST(ClipChannelOpen, AChangeRightAfterTheFirstReadIsNotLost) {
  asio::thread_pool pool(2);
  auto viewer = std::make_shared<ViewerState>();
  viewer->authenticated.store(true);
  auto channel = std::make_shared<test::FakeDataChannel>();
  ClipDeps deps;
  deps.clipboard = std::make_shared<CopiedAfterFirstRead>();
  deps.blocking = pool.get_executor();
  deps.now = [] { return Clock::now(); };
  deps.poll_interval = 5ms;
  auto clip =
      std::make_shared<ClipChannel>(pool.get_executor(), viewer, std::make_shared<ClipEchoState>(), deps);
  clip->clip_open_handler(channel);
  const std::vector<std::string> expected = {clip_text_line("at open"), clip_text_line("copied meanwhile")};
  EXPECT_TRUE(eventually([&] { return channel->texts().size() >= 2; }));
  EXPECT_EQ(channel->texts(), expected);
  channel->is_gone.store(true);
  pool.join();
}

}  // namespace
}  // namespace corvel

#include "viewer/channels/ctrl_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

struct BufferCase {
  const char* name;
  std::string before;
  std::string message;
  std::vector<std::string> lines;
  std::string after;
};

class TakeCtrlLines : public ::testing::TestWithParam<BufferCase> {};

TEST_P(TakeCtrlLines, SplitsBuffersAndDrops) {
  const BufferCase& c = GetParam();
  std::string buffer = c.before;
  EXPECT_EQ(take_ctrl_lines(buffer, c.message), c.lines);
  EXPECT_EQ(buffer, c.after);
}

const std::string BIG(CTRL_BUFFER_LIMIT - 3, 'x');

INSTANTIATE_TEST_SUITE_P(Cases, TakeCtrlLines,
                         ::testing::Values(BufferCase{"split_message", "p", "li\n", {"pli"}, ""},
                                           BufferCase{"crlf", "", "snd on\r\n", {"snd on"}, ""},
                                           BufferCase{"several_and_rest", "", "a\nb\r\r\nc", {"a", "b"}, "c"},
                                           BufferCase{"no_line_feed", "", "pli", {}, "pli"},
                                           BufferCase{"empty_line", "", "\n", {""}, ""},
                                           BufferCase{
                                               "invalid_utf8_keeps_buffer", "mo", "de\n\xFF", {}, "mo"},
                                           BufferCase{"surrogate_rejected", "", "\xED\xA0\x80\n", {}, ""},
                                           BufferCase{"overlong_rejected", "", "\xC0\xAF\n", {}, ""},
                                           BufferCase{"valid_multibyte",
                                                      "",
                                                      "t \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n",
                                                      {"t \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                                                      ""},
                                           BufferCase{"at_limit_kept", BIG, "ab\n", {BIG + "ab"}, ""},
                                           BufferCase{"over_limit_discards_all", BIG, "a\nbc\n", {}, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LineCase {
  const char* name;
  std::string line;
  CtrlLine meaning;
};

class ClassifyCtrlLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ClassifyCtrlLine, GivesMeaning) {
  const LineCase& c = GetParam();
  const CtrlLine got = classify_ctrl_line(c.line);
  ASSERT_EQ(got.index(), c.meaning.index()) << c.line;
  if (auto* a = std::get_if<CtrlAuth>(&got)) {
    EXPECT_EQ(a->answer, std::get<CtrlAuth>(c.meaning).answer);
  }
  if (auto* m = std::get_if<CtrlCommand>(&got)) {
    EXPECT_EQ(*m, std::get<CtrlCommand>(c.meaning));
  }
  if (auto* m = std::get_if<CtrlMon>(&got)) {
    EXPECT_EQ(m->display, std::get<CtrlMon>(c.meaning).display);
  }
  if (auto* i = std::get_if<CtrlInput>(&got)) {
    EXPECT_EQ(i->line, std::get<CtrlInput>(c.meaning).line);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyCtrlLine,
    ::testing::Values(
        LineCase{"pli", "pli", CtrlCommand::Pli}, LineCase{"snd_on", "snd on", CtrlCommand::SoundOn},
        LineCase{"snd_off", "snd off", CtrlCommand::SoundOff},
        LineCase{"mode_wc", "mode wc", CtrlCommand::ModeWebcodecs},
        LineCase{"mode_jpeg_spaces", "  mode jpeg \t", CtrlCommand::ModeJpeg},
        LineCase{"unicode_space_trimmed", "\xE3\x80\x80pli\xC2\xA0", CtrlCommand::Pli},
        LineCase{"mode_upper", "Mode jpeg", CtrlInput{"Mode jpeg"}},
        LineCase{"mode_two_spaces", "mode  jpeg", CtrlInput{"mode  jpeg"}},
        LineCase{"mon_1", "mon 1", CtrlMon{1}}, LineCase{"mon_plus_0", "mon +0", CtrlMon{0}},
        LineCase{"mon_spaced_number", "mon   7  ", CtrlMon{7}},
        LineCase{"mon_max", "mon 18446744073709551615", CtrlMon{UINT64_MAX}},
        LineCase{"mon_2_pow_64", "mon 18446744073709551616", CtrlInput{"mon 18446744073709551616"}},
        LineCase{"mon_minus", "mon -1", CtrlInput{"mon -1"}},
        LineCase{"mon_lone_plus", "mon +", CtrlInput{"mon +"}},
        LineCase{"mon_letters", "mon 1a", CtrlInput{"mon 1a"}},
        LineCase{"mon_alone", "mon", CtrlInput{"mon"}}, LineCase{"empty", "   ", CtrlEmpty{}},
        LineCase{"auth_trimmed", "auth   abc  ", CtrlAuth{"abc"}},
        LineCase{"auth_alone", "auth   ", CtrlInput{"auth"}},
        LineCase{"auth_upper", "Auth abc", CtrlInput{"Auth abc"}}, LineCase{"input", "lu", CtrlInput{"lu"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ClampDisplay, LastDisplayBoundsTheChoice) {
  EXPECT_EQ(clamp_display(1, 2), 1U);
  EXPECT_EQ(clamp_display(5, 2), 1U);
  EXPECT_EQ(clamp_display(0, 2), 0U);
  EXPECT_EQ(clamp_display(UINT64_MAX, 0), 0U);
}

TEST(CtrlReports, Texts) {
  EXPECT_EQ(dim_report(1920, 1080), "dim 1920 1080");
  EXPECT_EQ(mons_report(2), "mons 2");
  EXPECT_EQ(cur_report((std::uint64_t{4294967295} << 32) | 7), "cur 4294967295 7");
}

}  // namespace
}  // namespace corvel

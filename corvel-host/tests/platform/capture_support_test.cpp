#include "platform/capture_support.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(CaptureOutputs, TheOutputShowingADisplayIsTheFirstWithItsRectangle) {
  const std::vector<MonitorRect> outputs = {
      {1920, 0, 1280, 1024}, {0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}};
  struct Case {
    const char* name;
    MonitorRect display;
    std::optional<std::size_t> output;
  };
  for (const Case& c : std::vector<Case>{
           {"primary listed second", {0, 0, 1920, 1080}, 1},  // also mirrored at 3
           {"left of the primary", {-1280, 0, 1280, 1024}, 2},
           {"first output", {1920, 0, 1280, 1024}, 0},
           {"same corner, other size", {0, 0, 1280, 1024}, std::nullopt},
           {"no such display", {5000, 0, 800, 600}, std::nullopt},
       }) {
    EXPECT_EQ(output_showing(outputs, c.display), c.output) << c.name;
  }
  EXPECT_EQ(output_showing({}, DEFAULT_MONITOR), std::nullopt);
}

TEST(CaptureOutputs, ThePrimaryOutputShowsTheFirstEntryOfTheDisplayList) {
  const MonitorInfo primary{0, 0, 1920, 1080, true};
  const MonitorInfo left{-1280, 0, 1280, 1024, false};
  const MonitorInfo right{1920, 0, 1600, 900, false};
  auto rect = [](const MonitorInfo& m) { return MonitorRect{m.left, m.top, m.width, m.height}; };
  struct Case {
    const char* name;
    std::vector<MonitorRect> outputs;  // adapter by adapter, output by output
    std::vector<MonitorInfo> monitors;  // in enumeration order
    std::optional<std::size_t> output;
  };
  for (const Case& c : std::vector<Case>{
           {"primary is the first output", {rect(primary), rect(right)}, {primary, right}, 0},
           {"primary is a later output of the first adapter", {rect(left), rect(primary)}, {left, primary}, 1},
           {"primary on the second adapter", {rect(right), rect(left), rect(primary)}, {right, left, primary}, 2},
           {"monitors enumerated in another order", {rect(right), rect(primary)}, {primary, right}, 1},
           {"no flagged primary: the leftest", {rect(right), rect(left)}, {right, left}, 1},
           {"mirrored primary: its first output", {rect(right), rect(primary), rect(primary)}, {right, primary}, 1},
           {"no output shows the primary", {rect(left), rect(right)}, {left, primary, right}, std::nullopt},
           {"no monitor at all", {rect(primary)}, {}, std::nullopt},
           {"no output at all", {}, {primary}, std::nullopt},
       }) {
    EXPECT_EQ(primary_output(c.outputs, c.monitors), c.output) << c.name;
  }
  EXPECT_EQ(first_listed_display({}), std::nullopt);
  EXPECT_EQ(first_listed_display({right, left}), rect(left));
}

TEST(CaptureErrors, DuplicationResultsMapOntoKindsAndTexts) {
  struct Case {
    std::uint32_t code;
    CaptureErrorKind kind;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {CODE_ACCESS_LOST, CaptureErrorKind::ConnectionReset, "connection reset"},
           {CODE_INVALID_CALL, CaptureErrorKind::InvalidData, "invalid data"},
           {CODE_ACCESS_DENIED, CaptureErrorKind::PermissionDenied, "permission denied"},
           {CODE_UNSUPPORTED, CaptureErrorKind::ConnectionRefused, "connection refused"},
           {CODE_NOT_CURRENTLY_AVAILABLE, CaptureErrorKind::Interrupted, "operation interrupted"},
           {CODE_SESSION_DISCONNECTED, CaptureErrorKind::ConnectionAborted, "connection aborted"},
           {0x80004005, CaptureErrorKind::Other, "other error"},  // a plain failure
           {0x887A0005, CaptureErrorKind::Other, "other error"},  // device removed
       }) {
    EXPECT_EQ(capture_error_kind(c.code), c.kind) << std::hex << c.code;
    EXPECT_EQ(capture_error_text(capture_error_kind(c.code)), c.text) << std::hex << c.code;
  }
  EXPECT_EQ(capture_error_kind(CODE_WAIT_TIMEOUT), CaptureErrorKind::TimedOut);
}

}  // namespace
}  // namespace corvel

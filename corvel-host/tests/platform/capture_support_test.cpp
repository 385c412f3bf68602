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

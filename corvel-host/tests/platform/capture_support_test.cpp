#include "platform/capture_support.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(CaptureOrder, PrimaryFirstThenLeftThenTopKeepingTies) {
  struct Case {
    const char* name;
    std::vector<DisplayPlacement> displays;
    std::vector<std::size_t> order;
  };
  for (const Case& c : std::vector<Case>{
           {"none", {}, {}},
           {"primary listed last", {{1920, 0, false}, {0, 0, true}}, {1, 0}},
           {"left of the primary", {{0, 0, true}, {-1920, 0, false}}, {0, 1}},
           {"both sides", {{1920, 0, false}, {0, 0, true}, {-1280, 0, false}}, {1, 2, 0}},
           {"same left edge", {{0, 0, true}, {1920, 900, false}, {1920, -300, false}}, {0, 2, 1}},
           {"mirrored", {{0, 0, false}, {0, 0, true}, {0, 0, false}}, {1, 0, 2}},
       }) {
    EXPECT_EQ(capture_order(c.displays), c.order) << c.name;
  }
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

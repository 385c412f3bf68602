#include "platform/capture_support.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

// Two outputs; opening one reports which, or fails with a cause.
class TwoOutputs final : public CaptureOutputs {
 public:
  explicit TwoOutputs(std::vector<std::size_t>& opened) : opened_(opened) {}
  std::size_t count() const override { return 2; }
  MonitorRect rect(std::size_t index) const override {
    return {static_cast<std::int32_t>(index) * 100, 0, 100, 50};
  }
  OpenedCapturer open(std::size_t index) override {
    opened_.push_back(index);
    return std::unexpected(CaptureError{CaptureErrorKind::PermissionDenied});
  }

 private:
  std::vector<std::size_t>& opened_;
};

TEST(CaptureOutputs, AnIndexOpensThatEntryOfANewListing) {
  std::vector<std::size_t> opened;
  int listings = 0;
  ListCaptureOutputs list = [&]() -> std::expected<std::unique_ptr<CaptureOutputs>, CaptureError> {
    ++listings;
    return std::make_unique<TwoOutputs>(opened);
  };
  EXPECT_EQ(open_capture_output(list, 1).error(), CaptureError{CaptureErrorKind::PermissionDenied});
  EXPECT_EQ(open_capture_output(list, 0).error(), CaptureError{CaptureErrorKind::PermissionDenied});
  EXPECT_EQ(open_capture_output(list, 2).error(), (CaptureError{CaptureErrorKind::NotFound, "no display 2"}));
  EXPECT_EQ(opened, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(listings, 3);

  const CaptureError refused{CaptureErrorKind::ConnectionRefused};
  EXPECT_EQ(open_capture_output([&] { return std::unexpected(refused); }, 0).error(), refused);
}

TEST(CaptureErrors, MessageIsTheCauseElseTheKindsText) {
  EXPECT_EQ(capture_error_message({CaptureErrorKind::Other, "cannot open display \":9\""}),
            "cannot open display \":9\"");
  EXPECT_EQ(capture_error_message({CaptureErrorKind::ConnectionAborted}), "connection aborted");
  EXPECT_EQ(capture_error_message({}), "other error");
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

#include <d3d11.h>
#include <dxgi1_2.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/capture.h"
#include "platform/capture_support.h"
#include "platform/displays.h"

namespace corvel {
namespace {

TEST(DxgiCapture, SystemResultCodesMapOntoCaptureErrors) {
  struct Case {
    HRESULT hr;
    CaptureErrorKind kind;
  };
  for (const Case& c : std::vector<Case>{
           {DXGI_ERROR_ACCESS_LOST, CaptureErrorKind::ConnectionReset},
           {DXGI_ERROR_WAIT_TIMEOUT, CaptureErrorKind::TimedOut},
           {DXGI_ERROR_INVALID_CALL, CaptureErrorKind::InvalidData},
           {E_ACCESSDENIED, CaptureErrorKind::PermissionDenied},
           {DXGI_ERROR_UNSUPPORTED, CaptureErrorKind::ConnectionRefused},
           {DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, CaptureErrorKind::Interrupted},
           {DXGI_ERROR_SESSION_DISCONNECTED, CaptureErrorKind::ConnectionAborted},
           {DXGI_ERROR_DEVICE_REMOVED, CaptureErrorKind::Other},
           {E_FAIL, CaptureErrorKind::Other},
       }) {
    EXPECT_EQ(capture_error_kind(static_cast<std::uint32_t>(c.hr)), c.kind) << std::hex << c.hr;
  }
}

// Wine lists its X screen as one output of adapter 0, in the duplication's
// own order; an index beyond the listing opens nothing and says so.
TEST(DxgiCapture, OutputsAreListedInTheDuplicationsOwnOrder) {
  auto outputs = CaptureOutputs::list();
  ASSERT_TRUE(outputs.has_value()) << capture_error_message(outputs.error());
  ASSERT_EQ((*outputs)->count(), 1U);
  EXPECT_EQ((*outputs)->rect(0), load_display_list().front());
  EXPECT_EQ(primary_display(), (*outputs)->rect(0));

  OpenedCapturer beyond = open_capture_output(CaptureOutputs::list, 1);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error(), (CaptureError{CaptureErrorKind::NotFound, "no display 1"}));
}

// Duplication itself does not run under Wine: its failure names the call.
TEST(DxgiCapture, AFailedOpeningNamesItsCause) {
  OpenedCapturer opened = open_capture_output(CaptureOutputs::list, 0);
  if (opened) GTEST_SKIP() << "desktop duplication works here";
  const std::string message = capture_error_message(opened.error());
  EXPECT_NE(message, "other error");
  EXPECT_TRUE(message.rfind("D3D11CreateDevice: ", 0) == 0 || message.rfind("DuplicateOutput: ", 0) == 0 ||
              opened.error().kind != CaptureErrorKind::Other)
      << message;
}

}  // namespace
}  // namespace corvel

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

// Desktop duplication does not run here; a display no output shows must still fail cleanly.
TEST(DxgiCapture, ADisplayNoOutputShowsOpensNothing) {
  EXPECT_EQ(Capturer::open_display({100000, 0, 640, 480}), nullptr);
}

// Wine lists its X screen as one output of adapter 0: the real enumeration,
// matched through the monitor handles, finds the display list's first entry.
TEST(DxgiCapture, PrimaryDisplayIsTheFirstListedDisplay) {
  auto primary = primary_display();
  ASSERT_TRUE(primary.has_value()) << capture_error_text(primary.error().kind);
  EXPECT_EQ(*primary, load_display_list().front());
}

}  // namespace
}  // namespace corvel

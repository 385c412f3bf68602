#include "platform/windows/system_error.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(SystemError, DisplayAndDebugTexts) {
  struct Case {
    SystemError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {{static_cast<HRESULT>(0x80070005), "Access is denied."},
       "Access is denied. (0x80070005)",
       "Error { code: HRESULT(0x80070005), message: \"Access is denied.\" }"},
      {{static_cast<HRESULT>(0xC00D36B4), ""},
       "0xC00D36B4",
       "Error { code: HRESULT(0xC00D36B4), message: \"\" }"},
      {{E_FAIL, "say \"no\"\\\n"},
       "say \"no\"\\\n (0x80004005)",
       "Error { code: HRESULT(0x80004005), message: \"say \\\"no\\\"\\\\\\n\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.display_text(), c.display);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
}

TEST(SystemError, TakesTheSystemMessageWithoutTrailingWhiteSpace) {
  const SystemError error = system_error(E_OUTOFMEMORY);
  ASSERT_FALSE(error.message.empty());
  EXPECT_NE(error.message.back(), '\n');
  EXPECT_NE(error.message.back(), ' ');
  EXPECT_EQ(error.display_text(), error.message + " (0x8007000E)");
}

}  // namespace
}  // namespace corvel

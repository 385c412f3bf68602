#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace corvel {
namespace {

// Opens the clipboard for one scope; other programs may hold it briefly.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(ClipboardAccess& clipboard) : clipboard_(clipboard) {
    for (int i = 0; i < 50 && !open_; ++i) {
      open_ = clipboard_.try_open();
      if (!open_) Sleep(10);
    }
  }
  ~OpenClipboardScope() {
    if (open_) clipboard_.close();
  }
  bool open() const { return open_; }

 private:
  ClipboardAccess& clipboard_;
  bool open_ = false;
};

std::optional<std::string> read(ClipboardAccess& clipboard) {
  OpenClipboardScope scope(clipboard);
  EXPECT_TRUE(scope.open());
  return clipboard.read_text();
}

bool write(ClipboardAccess& clipboard, std::string_view text) {
  OpenClipboardScope scope(clipboard);
  EXPECT_TRUE(scope.open());
  return clipboard.write_text(text).has_value();
}

// Puts raw bytes on the clipboard in a format, as another program would.
void put_raw(UINT format, const void* bytes, std::size_t size) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  ASSERT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();
}

TEST(Win32Clipboard, TextRoundTripsAndChangesTheSequenceNumber) {
  auto clipboard = ClipboardAccess::create();
  const std::vector<std::string> texts = {
      "plain ascii",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC",
      "beyond the plane: \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",
      std::string(12000, 'a'),
  };
  for (const std::string& text : texts) {
    std::uint32_t before = clipboard->sequence_number();
    ASSERT_TRUE(write(*clipboard, text));
    EXPECT_NE(clipboard->sequence_number(), before);
    EXPECT_TRUE(read(*clipboard) == text) << text.substr(0, 40);
  }
}

TEST(Win32Clipboard, StoresSurrogatePairsWithATerminatingZero) {
  auto clipboard = ClipboardAccess::create();
  ASSERT_TRUE(write(*clipboard, "\xF0\x9F\x98\x80"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE handle = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(handle, nullptr);
  const auto* units = static_cast<const wchar_t*>(GlobalLock(handle));
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  EXPECT_EQ(units[2], 0);
  GlobalUnlock(handle);
  CloseClipboard();
}

TEST(Win32Clipboard, EmptyTextIsStoredAndReadsEmpty) {
  auto clipboard = ClipboardAccess::create();
  ASSERT_TRUE(write(*clipboard, ""));
  EXPECT_EQ(read(*clipboard), "");
}

TEST(Win32Clipboard, OtherFormatsAreNoText) {
  auto clipboard = ClipboardAccess::create();
  UINT format = RegisterClipboardFormatW(L"CorvelTestImage");
  const char bytes[] = "\x89PNG";
  std::uint32_t before = clipboard->sequence_number();
  put_raw(format, bytes, sizeof bytes);
  EXPECT_NE(clipboard->sequence_number(), before);
  EXPECT_FALSE(read(*clipboard).has_value());
}

}  // namespace
}  // namespace corvel

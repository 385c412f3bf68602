// The Win32 clipboard's CF_UNICODETEXT, opened without an owner window.
#include <windows.h>

#include <cstring>
#include <memory>

#include "common/utf8.h"
#include "common/windows/system_message.h"
#include "platform/clipboard.h"

namespace corvel {
namespace {

class Win32Clipboard final : public ClipboardAccess {
 public:
  bool try_open() override { return OpenClipboard(nullptr) != 0; }

  void close() override { (void)CloseClipboard(); }

  std::optional<std::string> read_text() override {
    HANDLE handle = GetClipboardData(CF_UNICODETEXT);
    if (handle == nullptr) return std::nullopt;
    SIZE_T size = GlobalSize(handle);
    if (size < 2) return std::nullopt;
    const void* block = GlobalLock(handle);
    if (block == nullptr) return std::nullopt;
    std::string text = utf16_block_to_utf8(block, size);
    (void)GlobalUnlock(handle);
    return text;
  }

  std::expected<void, ClipboardWriteError> write_text(std::string_view utf8) override {
    std::u16string units = utf8_to_utf16(utf8);
    units.push_back(u'\0');
    if (EmptyClipboard() == 0) return std::unexpected(ClipboardWriteError{});
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * 2);
    if (block == nullptr) return std::unexpected(ClipboardWriteError{});
    void* bytes = GlobalLock(block);
    if (bytes == nullptr) {
      (void)GlobalFree(block);
      return std::unexpected(ClipboardWriteError{});
    }
    std::memcpy(bytes, units.data(), units.size() * 2);
    (void)GlobalUnlock(block);
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
      std::string description = system_message(GetLastError());
      (void)GlobalFree(block);
      return std::unexpected(ClipboardWriteError{description});
    }
    return {};  // the clipboard owns the block now
  }

  std::uint32_t sequence_number() override { return GetClipboardSequenceNumber(); }
};

}  // namespace

std::unique_ptr<ClipboardAccess> ClipboardAccess::create() { return std::make_unique<Win32Clipboard>(); }

}  // namespace corvel

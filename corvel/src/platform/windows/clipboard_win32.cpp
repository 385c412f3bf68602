// The Win32 clipboard: Unicode text in movable global memory that the
// clipboard owns once it has taken it.
#include <windows.h>

#include <cstring>

#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/clipboard_writer.h"

namespace corvel::shell {
namespace {

constexpr UINT GMEM_MOVEABLE_ZEROINIT = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 0x42

class Win32ClipboardWriter final : public ClipboardWriter {
 public:
  bool try_open() override { return OpenClipboard(nullptr) != FALSE; }
  void close() override { CloseClipboard(); }

  Result<void> write_text(std::string_view utf8) override {
    const std::wstring text = to_wide(utf8);
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE_ZEROINIT, bytes);
    if (memory == nullptr) return fail("memory");
    void* locked = GlobalLock(memory);
    if (locked == nullptr) {
      GlobalFree(memory);
      return fail("lock");
    }
    std::memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory);
    EmptyClipboard();  // a failure here is no reason to stop
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      GlobalFree(memory);
      return fail(system_message(GetLastError()));
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<ClipboardWriter> ClipboardWriter::create() {
  return std::make_unique<Win32ClipboardWriter>();
}

}  // namespace corvel::shell

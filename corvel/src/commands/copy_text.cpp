#include "commands/copy_text.h"

namespace corvel::shell {

Result<void> copy_text(ClipboardWriter& clipboard, std::string_view text, const Sleeper& sleep) {
  bool open = clipboard.try_open();
  for (int attempt = 1; !open && attempt < CLIPBOARD_OPEN_ATTEMPTS; ++attempt) {
    sleep(CLIPBOARD_RETRY_PAUSE);
    open = clipboard.try_open();
  }
  if (!open) return fail(CLIPBOARD_HELD_ERROR);
  auto written = clipboard.write_text(text);
  clipboard.close();
  if (!written) return fail(CLIPBOARD_WRITE_ERROR);
  return {};
}

}  // namespace corvel::shell

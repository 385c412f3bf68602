// The default browser through the shell's "open" verb: no console, no
// command interpreter, and the address as one piece.
#include <windows.h>
#include <shellapi.h>

#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/browser.h"

namespace corvel::shell {

Result<void> open_in_browser(const std::string& url) {
  const std::wstring wide = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail(system_message(GetLastError()));
  return {};
}

}  // namespace corvel::shell

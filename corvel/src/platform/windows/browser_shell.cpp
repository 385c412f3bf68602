// The default browser through the shell's "open" verb: no console, no
// command interpreter, and the address as one piece.
#include <windows.h>
#include <shellapi.h>

#include "platform/browser.h"
#include "platform/windows/win_text.h"

namespace corvel::shell {

Result<void> open_in_browser(const std::string& url) {
  const std::wstring wide = widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail(system_text(GetLastError()));
  return {};
}

}  // namespace corvel::shell

#include <windows.h>

#include <string>

#include "platform/thread_name.h"

namespace corvel {

void set_current_thread_name(const std::string& name) {
  // Looked up at run time: older systems (and SDK headers) lack it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  std::wstring wide(name.begin(), name.end());
  (void)set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace corvel

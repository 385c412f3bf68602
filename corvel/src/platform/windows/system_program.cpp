#include "platform/windows/system_program.h"

#include <windows.h>

#include <string>

namespace corvel::shell {

std::filesystem::path system_program(const wchar_t* file) {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      return std::filesystem::path(folder) / file;
    }
    folder.resize(length);  // the size asked for, terminator included
  }
}

}  // namespace corvel::shell

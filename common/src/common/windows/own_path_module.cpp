#include <windows.h>

#include <string>

#include "common/own_path.h"
#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"

namespace corvel {

Result<std::filesystem::path> own_executable_path() {
  // Longer than any path the system allows: the buffer stops growing there.
  constexpr std::size_t MAX_LENGTH = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(system_message(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= MAX_LENGTH) return fail("the program's path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::string own_executable_path_text() {
  auto path = own_executable_path();
  return path ? from_wide(path->native()) : std::string();
}

}  // namespace corvel

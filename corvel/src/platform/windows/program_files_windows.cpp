#include <windows.h>

#include "platform/program_files.h"

namespace corvel::shell {

std::vector<std::string> engine_file_names() {
  return {"corvel-host.exe", "corvel-host-x86_64-pc-windows-msvc.exe"};
}

std::optional<std::filesystem::path> app_data_folder() {
  const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return std::filesystem::path(value);
}

}  // namespace corvel::shell

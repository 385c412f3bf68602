#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "common/windows/wide_text.h"
#include "platform/known_folders.h"

namespace corvel {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(hr) && raw != nullptr) path = std::filesystem::path(std::wstring(raw));
  CoTaskMemFree(raw);
  return path;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_folder() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

}  // namespace corvel

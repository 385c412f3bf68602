#include <windows.h>

#include "platform/durable_file.h"

namespace corvel {
namespace {

std::unexpected<Error> last_error(const std::string& what) {
  return fail(what + " failed (" + std::to_string(GetLastError()) + ")");
}

}  // namespace

Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error("CreateFileW");
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  auto error = ok ? Result<void>{} : last_error("WriteFile");
  CloseHandle(file);
  return error;
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error("MoveFileExW");
  }
  return {};
}

Result<void> create_private_folders(const std::filesystem::path& folder) {
  // Folders under the user's profile inherit its private access rights.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace corvel

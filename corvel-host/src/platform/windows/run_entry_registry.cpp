// The login entry as the "Corvel" value under the current user's Run key.
#include <windows.h>

#include "common/windows/wide_text.h"
#include "platform/run_entry.h"

namespace corvel {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* VALUE_NAME = L"Corvel";

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string registry_error(const char* what, LSTATUS code) {
  return std::string(what) + " failed (" + std::to_string(code) + ")";
}

class RegistryRunEntry final : public RunEntry {
 public:
  bool exists() override {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) {
      return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    return RegQueryValueExW(key.get(), VALUE_NAME, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  }

  Result<void> write(const std::string& command) override {
    RegistryKey key;
    if (auto r = open_for_writing(key); !r) return r;
    std::wstring data = to_wide(command);
    // REG_SZ data includes its terminating NUL.
    auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    LSTATUS status = RegSetValueExW(key.get(), VALUE_NAME, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (status != ERROR_SUCCESS) return fail(registry_error("RegSetValueExW", status));
    return {};
  }

  Result<void> remove() override {
    RegistryKey key;
    if (auto r = open_for_writing(key); !r) return r;
    (void)RegDeleteValueW(key.get(), VALUE_NAME);  // a missing value is no error
    return {};
  }

 private:
  static Result<void> open_for_writing(RegistryKey& key) {
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) return fail(registry_error("RegCreateKeyExW", status));
    return {};
  }
};

}  // namespace

std::unique_ptr<RunEntry> RunEntry::create() { return std::make_unique<RegistryRunEntry>(); }

}  // namespace corvel

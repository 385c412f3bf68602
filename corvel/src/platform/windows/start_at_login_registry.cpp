// Start at login as the "Corvel" value under the current user's Run key (the
// engine's entry too), approved under the startup-approval key.
#include <windows.h>

#include <vector>

#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/process.h"
#include "platform/start_at_login.h"

namespace corvel::shell {
namespace {

constexpr const wchar_t* RUN_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APPROVED_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* VALUE_NAME = L"Corvel";
// 0x02 then eleven zero bytes: approved in the system's list of start-up programs.
constexpr BYTE APPROVED_VALUE[12] = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

Result<void> status(LSTATUS code) {
  if (code != ERROR_SUCCESS) return fail(system_message(static_cast<std::uint32_t>(code)));
  return {};
}

class RegistryStartAtLogin final : public StartAtLogin {
 public:
  explicit RegistryStartAtLogin(std::vector<std::string> launch_args) : launch_args_(std::move(launch_args)) {}

  Result<void> enable() override {
    auto path = own_executable_path();
    if (!path) return std::unexpected(path.error());
    std::wstring data = path->wstring();
    for (const std::string& arg : launch_args_) data += L" " + to_wide(arg);
    Key run;
    if (auto opened = status(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_SET_VALUE, nullptr, run.out(), nullptr));
        !opened) {
      return opened;
    }
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    if (auto written = status(
            RegSetValueExW(run.get(), VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes));
        !written) {
      return written;
    }
    Key approved;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, APPROVED_KEY, 0, KEY_SET_VALUE, approved.out()) == ERROR_SUCCESS) {
      RegSetValueExW(approved.get(), VALUE_NAME, 0, REG_BINARY, APPROVED_VALUE, sizeof APPROVED_VALUE);
    }
    return {};
  }

  Result<void> disable() override {
    Key run;
    if (auto opened = status(RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, run.out())); !opened) {
      return opened;
    }
    return status(RegDeleteValueW(run.get(), VALUE_NAME));
  }

  Result<bool> is_enabled() override {
    Key run;
    if (auto opened = status(RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, run.out())); !opened) {
      return std::unexpected(opened.error());
    }
    DWORD type = 0;
    if (RegQueryValueExW(run.get(), VALUE_NAME, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS || type != REG_SZ) {
      return false;
    }
    Key approved;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, APPROVED_KEY, 0, KEY_QUERY_VALUE, approved.out()) != ERROR_SUCCESS) {
      return true;
    }
    DWORD size = 0;
    if (RegQueryValueExW(approved.get(), VALUE_NAME, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return true;
    std::vector<BYTE> value(size);
    if (RegQueryValueExW(approved.get(), VALUE_NAME, nullptr, nullptr, value.data(), &size) != ERROR_SUCCESS) {
      return true;
    }
    value.resize(size);
    // The user's switch in the start-up list: anything but eight zero bytes at the end is off.
    if (value.size() < 8) return true;
    for (std::size_t i = value.size() - 8; i < value.size(); ++i) {
      if (value[i] != 0) return false;
    }
    return true;
  }

 private:
  std::vector<std::string> launch_args_;
};

}  // namespace

std::unique_ptr<StartAtLogin> StartAtLogin::create(std::vector<std::string> launch_args) {
  return std::make_unique<RegistryStartAtLogin>(std::move(launch_args));
}

}  // namespace corvel::shell

// Start at login as the "Corvel" value under the current user's Run key (the
// engine's entry too), approved under the startup-approval key.
#include <windows.h>

#include <vector>

#include "common/own_path.h"
#include "common/windows/run_value.h"
#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/start_at_login.h"

namespace corvel::shell {
namespace {

constexpr const wchar_t* APPROVED_KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// 0x02 then eleven zero bytes: approved in the system's list of start-up programs.
constexpr BYTE APPROVED_VALUE[12] = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

Result<void> status(LSTATUS code) {
  if (code != ERROR_SUCCESS) return fail(system_message(static_cast<std::uint32_t>(code)));
  return {};
}

template <typename T>
Result<T> status(std::expected<T, LSTATUS> opened) {
  if (!opened) return fail(system_message(static_cast<std::uint32_t>(opened.error())));
  return std::move(*opened);
}

class RegistryStartAtLogin final : public StartAtLogin {
 public:
  explicit RegistryStartAtLogin(std::vector<std::string> launch_args)
      : launch_args_(std::move(launch_args)) {}

  Result<void> enable() override {
    auto path = own_executable_path();
    if (!path) return std::unexpected(path.error());
    std::wstring data = path->wstring();
    for (const std::string& arg : launch_args_) data += L" " + to_wide(arg);
    auto run = status(RegistryKey::create(RUN_KEY, KEY_SET_VALUE));
    if (!run) return std::unexpected(run.error());
    if (auto written = status(run->set_text(RUN_VALUE_NAME, data)); !written) return written;
    if (auto approved = RegistryKey::open(APPROVED_KEY, KEY_SET_VALUE)) {
      RegSetValueExW(approved->get(), RUN_VALUE_NAME, 0, REG_BINARY, APPROVED_VALUE, sizeof APPROVED_VALUE);
    }
    return {};
  }

  Result<void> disable() override {
    auto run = status(RegistryKey::open(RUN_KEY, KEY_SET_VALUE));
    if (!run) return std::unexpected(run.error());
    return status(RegDeleteValueW(run->get(), RUN_VALUE_NAME));
  }

  Result<bool> is_enabled() override {
    auto run = status(RegistryKey::open(RUN_KEY, KEY_QUERY_VALUE));
    if (!run) return std::unexpected(run.error());
    if (run->value_type(RUN_VALUE_NAME) != REG_SZ) return false;
    auto approved = RegistryKey::open(APPROVED_KEY, KEY_QUERY_VALUE);
    if (!approved) return true;
    DWORD size = 0;
    if (RegQueryValueExW(approved->get(), RUN_VALUE_NAME, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
      return true;
    std::vector<BYTE> value(size);
    if (RegQueryValueExW(approved->get(), RUN_VALUE_NAME, nullptr, nullptr, value.data(), &size) !=
        ERROR_SUCCESS) {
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

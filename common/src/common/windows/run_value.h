// The current user's Run key and its value "Corvel", which both programs
// share: whichever wrote it last starts at login.
#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

namespace corvel {

inline constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* RUN_VALUE_NAME = L"Corvel";

// An open key of the current user's registry, closed at the end.
class RegistryKey {
 public:
  // Opens `path`; error: the registry's code.
  static std::expected<RegistryKey, LSTATUS> open(const wchar_t* path, REGSAM access);
  // Opens `path`, creating it when missing; error: the registry's code.
  static std::expected<RegistryKey, LSTATUS> create(const wchar_t* path, REGSAM access);

  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  ~RegistryKey();

  HKEY get() const { return key_; }
  // The type of the value `name`; none when it is missing or cannot be read.
  std::optional<DWORD> value_type(const wchar_t* name) const;
  // Writes `text` as REG_SZ, its terminating NUL counted in the stored size.
  LSTATUS set_text(const wchar_t* name, const std::wstring& text) const;

 private:
  explicit RegistryKey(HKEY key) : key_(key) {}
  HKEY key_ = nullptr;
};

}  // namespace corvel

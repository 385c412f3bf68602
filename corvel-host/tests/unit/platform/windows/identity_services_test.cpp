// The Windows back-ends of the identity core, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/data_protection.h"
#include "platform/durable_file.h"
#include "platform/known_folders.h"
#include "platform/random.h"
#include "platform/run_entry.h"

namespace corvel {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The data and type of the "Corvel" value as the registry holds them.
std::pair<DWORD, std::wstring> read_run_value() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  DWORD size = 0;
  std::vector<wchar_t> data(1024);
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  LSTATUS s = RegQueryValueExW(key, L"Corvel", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return {};
  // The stored size includes the terminating NUL.
  EXPECT_EQ(size % sizeof(wchar_t), 0U);
  EXPECT_EQ(data[size / sizeof(wchar_t) - 1], L'\0');
  return {type, std::wstring(data.data())};
}

TEST(RunKey, OnTwiceThenOffTwice) {
  auto entry = RunEntry::create();
  ASSERT_TRUE(entry->remove().has_value());
  EXPECT_FALSE(entry->exists());

  const std::string command = "\"D:\\Apps\\corvel-host.exe\" --autostart";
  ASSERT_TRUE(entry->write(command).has_value());
  ASSERT_TRUE(entry->write(command).has_value());
  EXPECT_TRUE(entry->exists());
  auto [type, data] = read_run_value();
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(data, L"\"D:\\Apps\\corvel-host.exe\" --autostart");

  EXPECT_TRUE(entry->remove().has_value());
  EXPECT_FALSE(entry->exists());
  EXPECT_TRUE(entry->remove().has_value()) << "removing a missing value is no error";
}

TEST(RunKey, ValueOfAnotherTypeCountsAsOn) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD number = 7;
  ASSERT_EQ(
      RegSetValueExW(key, L"Corvel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
      ERROR_SUCCESS);
  RegCloseKey(key);
  auto entry = RunEntry::create();
  EXPECT_TRUE(entry->exists());
  EXPECT_TRUE(entry->remove().has_value());
  EXPECT_FALSE(entry->exists());
}

TEST(DataProtection, RoundTripAndTamperRefused) {
  auto dp = DataProtection::create();
  std::vector<std::uint8_t> secret = {'1', '2', '3', '4', '5', '6', '7', '8'};
  auto blob = dp->protect(secret);
  ASSERT_TRUE(blob.has_value());
  EXPECT_NE(*blob, secret);
  auto back = dp->unprotect(*blob);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, secret);
  EXPECT_FALSE(dp->unprotect({1, 2, 3}).has_value());
}

TEST(Random, FillsAndDiffers) {
  auto random = RandomSource::create();
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 8; ++i) {
    std::vector<std::uint8_t> bytes(32);
    ASSERT_TRUE(random->fill(bytes).has_value());
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 8U);
}

TEST(KnownFolders, BothResolveToAbsoluteFolders) {
  auto roaming = roaming_app_data_folder();
  auto local = local_app_data_folder();
  ASSERT_TRUE(roaming.has_value());
  ASSERT_TRUE(local.has_value());
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_NE(*roaming, *local);
}

TEST(DurableFile, ReplaceOverwritesTarget) {
  auto base = *local_app_data_folder() / "corvel-durable-test";
  ASSERT_TRUE(create_private_folders(base / "a" / "b").has_value());
  ASSERT_TRUE(write_file_flushed(base / "a" / "b" / "x.tmp", "new").has_value());
  ASSERT_TRUE(write_file_flushed(base / "a" / "b" / "x", "old").has_value());
  ASSERT_TRUE(replace_file(base / "a" / "b" / "x.tmp", base / "a" / "b" / "x").has_value());
  EXPECT_FALSE(std::filesystem::exists(base / "a" / "b" / "x.tmp"));
  EXPECT_EQ(std::filesystem::file_size(base / "a" / "b" / "x"), 3U);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace corvel

// The shell's Windows back-ends, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/own_path.h"
#include "platform/clipboard_writer.h"
#include "platform/process.h"
#include "platform/start_at_login.h"
#include "platform/windows/system_program.h"

namespace corvel::shell {
namespace {

constexpr const wchar_t* RUN_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APPROVED_KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

void set_approval(const std::string& bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, APPROVED_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(key, L"Corvel", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

std::wstring run_value() {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Corvel", RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return L"";
  }
  return data;
}

TEST(WindowsStartAtLogin, RunValueAndApproval) {
  auto login = StartAtLogin::create({"--minimized"});
  (void)login->disable();
  auto off = login->disable();
  ASSERT_FALSE(off.has_value());  // no entry: the system's not-found text
  EXPECT_FALSE(off.error().message.empty());
  EXPECT_EQ(login->is_enabled(), false);

  set_approval(std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12));
  ASSERT_TRUE(login->enable().has_value());
  EXPECT_EQ(run_value(), own_executable_path()->wstring() + L" --minimized");
  EXPECT_EQ(login->is_enabled(), true);

  struct Case {
    std::string approval;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {std::string("\x03\0\0\0\x10\x20\x30\x40\x50\x60\x70\x01", 12),
       false},  // disabled by the user, with a time
      {std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12), true},
      {std::string("\x03\0\0", 3), true},  // too short to say anything
  };
  for (const Case& c : cases) {
    set_approval(c.approval);
    EXPECT_EQ(login->is_enabled(), c.enabled);
  }
  // Switching on again approves the entry again.
  set_approval(std::string("\x03\0\0\0\x10\x20\x30\x40\x50\x60\x70\x01", 12));
  ASSERT_TRUE(login->enable().has_value());
  EXPECT_EQ(login->is_enabled(), true);

  ASSERT_TRUE(login->disable().has_value());
  EXPECT_EQ(run_value(), L"");
  EXPECT_EQ(login->is_enabled(), false);
}

TEST(WindowsClipboard, TextArrivesAsUnicode) {
  auto clipboard = ClipboardWriter::create();
  for (const std::string text : {"12345678", "caf\xC3\xA9 \xE2\x80\x94", ""}) {
    ASSERT_TRUE(clipboard->try_open());
    ASSERT_TRUE(clipboard->write_text(text).has_value());
    clipboard->close();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, back.data(), size, nullptr, nullptr);
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(back, text);
  }
}

TEST(WindowsProcess, CapturesOutputAndEndsChildren) {
  auto output = run_captured("cmd.exe", {"/c", "echo out& echo err 1>&2"});
  ASSERT_TRUE(output.has_value()) << output.error().message;
  EXPECT_NE(output->out.find("out"), std::string::npos);
  EXPECT_NE(output->err.find("err"), std::string::npos);

  auto missing = run_captured("C:\\no\\such\\corvel-host.exe", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().message.empty());

  // Started directly: ending a cmd.exe would leave its ping.exe running,
  // holding this test's output open long after the test.
  auto child = Child::start("ping.exe", {"-n", "30", "127.0.0.1"});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  EXPECT_FALSE((*child)->wait_for_exit(50));
  ASSERT_TRUE((*child)->terminate().has_value());
  EXPECT_TRUE((*child)->wait_for_exit(5000));
}

// A run that would go on for half a minute is ended from another thread while
// its output is being read, and the reader returns.
TEST(WindowsProcess, OneShotRunIsEndedWhileItsOutputIsRead) {
  auto run = OneShotRun::start("ping.exe", {"-n", "30", "127.0.0.1"});
  ASSERT_TRUE(run.has_value()) << run.error().message;
  const auto begun = std::chrono::steady_clock::now();
  std::thread reader([&] { (void)(*run)->finish(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto ended = (*run)->terminate();
  reader.join();
  EXPECT_TRUE(ended.has_value()) << ended.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
}

TEST(WindowsProcess, ChildrenInheritOnlyTheirOwnHandles) {
  // Another run's pipe, inheritable as a starting run's pipe is for a moment:
  // a child that kept it would hold that run's output open for its whole life.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  auto child = Child::start("ping.exe", {"-n", "30", "127.0.0.1"});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  CloseHandle(write_end);
  EXPECT_FALSE((*child)->wait_for_exit(0));
  // The last writer is gone although the child runs: the pipe reads as ended.
  DWORD available = 0;
  const BOOL open = PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
  const DWORD why = GetLastError();
  EXPECT_FALSE(open);
  EXPECT_EQ(why, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  ASSERT_TRUE((*child)->terminate().has_value());
  EXPECT_TRUE((*child)->wait_for_exit(5000));
  CloseHandle(read_end);
}

std::filesystem::path system_folder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, length));
}

TEST(WindowsProcess, SystemProgramsAreNamedByTheirFullPath) {
  const std::filesystem::path taskkill = system_program(L"taskkill.exe");
  EXPECT_TRUE(taskkill.is_absolute()) << taskkill.string();
  EXPECT_EQ(taskkill, system_folder() / L"taskkill.exe");
  EXPECT_TRUE(std::filesystem::exists(taskkill));
}

// Engines are ended by their image name through the system's taskkill, never
// through a copy planted in the current folder (which here does nothing).
TEST(WindowsProcess, EndsEveryProcessOfTheImageNameThroughTheSystemsTaskkill) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvel-kill-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path victim = folder / "corvel-kill-victim.exe";
  std::filesystem::copy_file(system_folder() / L"ping.exe", victim,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(own_executable_path()->parent_path() / "corvel_shell_planted_program.exe",
                             folder / "taskkill.exe", std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);

  const std::vector<std::string> long_run = {"-n", "60", "127.0.0.1"};
  auto first = Child::start(victim, long_run);
  auto second = Child::start(victim, long_run);
  auto bystander = Child::start(system_folder() / L"ping.exe", long_run);
  ASSERT_TRUE(first && second && bystander);
  EXPECT_FALSE((*first)->wait_for_exit(0));
  EXPECT_FALSE((*second)->wait_for_exit(0));

  terminate_by_image_name("corvel-kill-victim.exe", 10000);
  EXPECT_TRUE((*first)->wait_for_exit(0));
  EXPECT_TRUE((*second)->wait_for_exit(0));
  EXPECT_FALSE((*bystander)->wait_for_exit(0));  // another image name

  (void)(*first)->terminate();
  (void)(*second)->terminate();
  (void)(*bystander)->terminate();
  (*first)->wait_for_exit(5000);
  (*second)->wait_for_exit(5000);
  (*bystander)->wait_for_exit(5000);
  std::filesystem::current_path(before);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace corvel::shell

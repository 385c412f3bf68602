// The engine's lines on a console window are Unicode characters, not UTF-8
// bytes read in the console's code page; through a pipe they stay bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/output.h"

namespace corvel {
namespace {

// Standard output pointed at a handle for one scope (the C stream
// included); the handle is taken over and closed at the end of the scope.
class StdoutOn {
 public:
  explicit StdoutOn(HANDLE handle) : saved_(_dup(1)) {
    (void)std::fflush(stdout);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    _dup2(fd, 1);
    _close(fd);
  }
  ~StdoutOn() {
    (void)std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
  }

 private:
  int saved_;
};

TEST(ConsoleOutput, BannerCharactersReachAConsoleAsUnicode) {
  FreeConsole();
  if (AllocConsole() == 0) GTEST_SKIP() << "no console can be made here";
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_NE(GetConsoleScreenBufferInfo(console, &before), 0);
  {
    HANDLE copy = nullptr;
    ASSERT_NE(DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS),
              0);
    StdoutOn on(copy);
    print_line("Corvel host starting\xE2\x80\xA6 \xE2\x80\x94 ok");  // … and —
  }
  const std::wstring expected = L"Corvel host starting\u2026 \u2014 ok";
  std::wstring shown(expected.size(), L'\0');
  DWORD read = 0;
  COORD row{0, before.dwCursorPosition.Y};
  ASSERT_NE(ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()), row, &read),
            0);
  EXPECT_EQ(shown, expected);
  CloseHandle(console);
  FreeConsole();
}

TEST(ConsoleOutput, APipeGetsTheUtf8Bytes) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_NE(CreatePipe(&read_end, &write_end, nullptr, 0), 0);
  {
    StdoutOn on(write_end);
    print_line("\xE2\x80\xA6\xE2\x80\x94");
  }
  char bytes[16] = {};
  DWORD got = 0;
  ASSERT_NE(ReadFile(read_end, bytes, sizeof bytes, &got, nullptr), 0);
  std::string line(bytes, got);
  std::erase(line, '\r');  // a text-mode stream may add it
  EXPECT_EQ(line, "\xE2\x80\xA6\xE2\x80\x94\n");
  CloseHandle(read_end);
}

}  // namespace
}  // namespace corvel

// The shell's tray on Windows, under Wine: its window's messages as the
// notification area sends them.
#include "platform/shell_tray.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/windows/notify_icon.h"
#include "test/notify_icon_probe.h"

namespace corvel::shell {
namespace {

// A 16 x 16 opaque indigo PNG.
constexpr std::uint8_t PNG_ICON[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0xF3, 0xFF, 0x61, 0x00,
    0x00, 0x00, 0x19, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF0, 0x77, 0x7B, 0xFA, 0x9F, 0x12, 0xCC,
    0x30, 0x6A, 0xC0, 0xA8, 0x01, 0xA3, 0x06, 0x0C, 0x17, 0x03, 0x00, 0xBF, 0xCC, 0x79, 0x1F, 0x79, 0x10,
    0x16, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HWND tray_window() { return FindWindowW(L"CorvelShellTrayWindow", nullptr); }

TraySpec spec(std::span<const std::uint8_t> image) {
  return TraySpec{
      "main", "Corvel", image, {{"show", "Open Corvel"}, {"quit", "Quit (stop sharing)"}}, "show"};
}

TEST(WindowsShellTray, ClicksAndMenuChoicesReachTheirItems) {
  std::vector<std::string> chosen;
  auto tray = ShellTray::create(spec(PNG_ICON), [&](const std::string& id) { chosen.push_back(id); });
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  HWND window = tray_window();
  ASSERT_NE(window, nullptr);

  // Only a released left button is the icon's own click; the menu's items come as commands.
  for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MBUTTONUP, WM_LBUTTONUP}) {
    PostMessageW(window, NotifyIcon::CALLBACK_MESSAGE, 1, mouse);
  }
  PostMessageW(window, WM_COMMAND, 2, 0);
  PostMessageW(window, WM_COMMAND, 1, 0);
  PostMessageW(window, WM_COMMAND, 3, 0);  // no such item
  pump();
  EXPECT_EQ(chosen, (std::vector<std::string>{"show", "quit", "show"}));
}

TEST(WindowsShellTray, IconIsAddedAgainWhenTheTaskbarIsRecreated) {
  auto tray = ShellTray::create(spec(PNG_ICON), [](const std::string&) {});
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  HWND window = tray_window();
  ASSERT_TRUE(test::remove_notify_icon(window));
  ASSERT_FALSE(test::remove_notify_icon(window));
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(test::remove_notify_icon(window));
}

TEST(WindowsShellTray, ImageIsOptionalButMustBeAnImage) {
  auto plain = ShellTray::create(spec({}), [](const std::string&) {});
  EXPECT_TRUE(plain.has_value()) << plain.error().message;
  plain->reset();
  const std::uint8_t not_png[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto broken = ShellTray::create(spec(not_png), [](const std::string&) {});
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().message.empty());
  EXPECT_EQ(tray_window(), nullptr);  // nothing is left behind
}

}  // namespace
}  // namespace corvel::shell

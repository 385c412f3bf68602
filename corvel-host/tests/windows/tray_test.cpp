#include "platform/tray.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace corvel {
namespace {

std::vector<std::uint8_t> opaque_image() {
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0x4F, rgba[i + 1] = 0x46, rgba[i + 2] = 0xE5, rgba[i + 3] = 255;
  }
  return rgba;
}

TEST(Win32Tray, MenuCommandsArriveThroughTheMessageLoopUntilQuit) {
  auto tray = TrayIcon::create();
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  TrayIcon& t = **tray;
  auto ids = t.set_menu({{TrayMenuEntry::Kind::Item, "ID:  abc", false, false},
                         {TrayMenuEntry::Kind::Separator, "", true, false},
                         {TrayMenuEntry::Kind::CheckItem, "Start with Windows", true, true},
                         {TrayMenuEntry::Kind::Item, "Quit", true, false}});
  ASSERT_TRUE(ids.has_value()) << ids.error().message;
  ASSERT_EQ(ids->size(), 4U);
  auto image = opaque_image();
  ASSERT_TRUE(t.set_image(image, 32, 32).has_value());
  EXPECT_FALSE(t.set_image(std::span(image).first(100), 32, 32).has_value());
  auto shown = t.show("Corvel \xE2\x80\x94 abc");
  EXPECT_TRUE(shown.has_value()) << shown.error().message;
  t.set_item_text((*ids)[0], "ID:  changed");
  t.set_item_checked((*ids)[2], false);

  // A menu choice reaches the window as WM_COMMAND, as TrackPopupMenu sends it.
  HWND window = FindWindowW(L"CorvelTrayWindow", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_COMMAND, (*ids)[2], 0);
  ASSERT_TRUE(t.wait_and_dispatch());
  EXPECT_EQ(t.take_event(), (*ids)[2]);
  EXPECT_EQ(t.take_event(), std::nullopt);

  t.post_quit();
  EXPECT_FALSE(t.wait_and_dispatch());
}

}  // namespace
}  // namespace corvel

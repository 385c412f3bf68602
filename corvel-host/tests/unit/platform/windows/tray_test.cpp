#include "platform/tray.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "core/tray_icon.h"
#include "platform/windows/icon_image.h"
#include "test/notify_icon_probe.h"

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

TEST(Win32Tray, IconIsAddedAgainWhenTheTaskbarIsRecreated) {
  auto tray = TrayIcon::create();
  ASSERT_TRUE(tray.has_value()) << tray.error().message;
  ASSERT_TRUE((*tray)->set_menu({{TrayMenuEntry::Kind::Item, "Quit", true, false}}).has_value());
  ASSERT_TRUE((*tray)->set_image(TRAY_ICON, TRAY_ICON_SIZE, TRAY_ICON_SIZE).has_value());
  ASSERT_TRUE((*tray)->show("Corvel").has_value());
  HWND window = FindWindowW(L"CorvelTrayWindow", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(test::remove_notify_icon(window));
  ASSERT_FALSE(test::remove_notify_icon(window));

  // What the system sends every top-level window once a new taskbar is up.
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(test::remove_notify_icon(window));
}

TEST(Win32TrayImage, MaskMarksExactlyTheTransparentPixels) {
  auto icon = icon_from_rgba(TRAY_ICON, TRAY_ICON_SIZE, TRAY_ICON_SIZE);
  ASSERT_TRUE(icon.has_value()) << icon.error().message;
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(*icon, &info));
  std::vector<std::uint8_t> mask(4 * TRAY_ICON_SIZE);  // 32 bits a row
  EXPECT_EQ(GetBitmapBits(info.hbmMask, static_cast<LONG>(mask.size()), mask.data()),
            static_cast<LONG>(mask.size()));
  int transparent = 0;
  for (int y = 0; y < TRAY_ICON_SIZE; ++y) {
    for (int x = 0; x < TRAY_ICON_SIZE; ++x) {
      const bool clear = TRAY_ICON[(static_cast<std::size_t>(y) * TRAY_ICON_SIZE + x) * 4 + 3] == 0;
      const bool masked = (mask[static_cast<std::size_t>(y) * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
      ASSERT_EQ(masked, clear) << x << "," << y;
      transparent += clear ? 1 : 0;
    }
  }
  EXPECT_GT(transparent, 0);  // the corners
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  DestroyIcon(*icon);
}

}  // namespace
}  // namespace corvel

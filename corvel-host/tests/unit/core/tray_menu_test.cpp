#include "core/tray_menu.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/tray_icon.h"

namespace corvel {
namespace {

std::array<std::uint8_t, 4> pixel(int x, int y) {
  const auto* p = &TRAY_ICON[static_cast<std::size_t>((y * TRAY_ICON_SIZE + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

TEST(TrayIcon, IsAnIndigoDiscWithASoftEdge) {
  using Pixel = std::array<std::uint8_t, 4>;
  const Pixel clear{0, 0, 0, 0};
  const Pixel indigo{0x4F, 0x46, 0xE5, 255};
  EXPECT_EQ(pixel(0, 0), clear);
  EXPECT_EQ(pixel(31, 31), clear);
  EXPECT_EQ(pixel(15, 15), indigo);
  EXPECT_EQ(pixel(16, 16), indigo);
  EXPECT_EQ(pixel(0, 15), clear);  // d = 15.51
  // d = 14.509: alpha (15 - d) * 255 = 125.3, truncated.
  EXPECT_EQ(pixel(1, 15), (Pixel{0x4F, 0x46, 0xE5, 125}));
  EXPECT_EQ(pixel(2, 15), indigo);  // d = 13.51
}

TEST(TrayIcon, IsMirrorSymmetricBothWays) {
  for (int y = 0; y < TRAY_ICON_SIZE; ++y) {
    for (int x = 0; x < TRAY_ICON_SIZE; ++x) {
      ASSERT_EQ(pixel(x, y), pixel(31 - x, y)) << x << "," << y;
      ASSERT_EQ(pixel(x, y), pixel(x, 31 - y)) << x << "," << y;
    }
  }
}

// The menu's outside world: registry results and clipboard copies recorded.
struct FakeWorld {
  bool run_value = false;
  bool run_write_fails = false;
  int rotations = 0;
  int run_writes = 0;
  std::vector<std::string> copied;

  TrayActions actions() {
    return TrayActions{
        .format_display_id = [](std::string_view id) { return "display(" + std::string(id) + ")"; },
        .connect_link = [](std::string_view id) { return "https://site.example/connect#" + std::string(id); },
        .rotate_password =
            [this](SharedConfig& c) {
              ++rotations;
              c.with([&](Config& config) { config.password = "9876543" + std::to_string(rotations); });
            },
        .autostart_enabled = [this] { return run_value; },
        .update_run_value = [this](bool on) -> Result<void> {
          ++run_writes;
          if (run_write_fails) return fail("access denied");
          run_value = on;
          return {};
        },
        .copy_text = [this](std::string_view text) { copied.emplace_back(text); },
    };
  }
};

Config identity() {
  Config c;
  c.host_id = "ABCDEFGHJKM";
  c.password = "12345678";
  return c;
}

class TrayMenuTest : public ::testing::Test {
 protected:
  SharedConfig config_{identity()};
  FakeWorld world_;
};

TEST_F(TrayMenuTest, HasTheTenEntriesInOrder) {
  world_.run_value = true;
  TrayMenu menu(config_, world_.actions());
  using Kind = TrayMenuEntry::Kind;
  struct Expected {
    Kind kind;
    std::string text;
    bool enabled;
    bool checked;
  };
  const std::vector<Expected> expected = {
      {Kind::Item, "ID:  display(ABCDEFGHJKM)", false, false},
      {Kind::Item, "Password:  12345678", false, false},
      {Kind::Separator, "", true, false},
      {Kind::Item, "Copy connect link", true, false},
      {Kind::Item, "Copy password", true, false},
      {Kind::Item, "Rotate password", true, false},
      {Kind::Separator, "", true, false},
      {Kind::CheckItem, "Start with Windows", true, true},
      {Kind::Separator, "", true, false},
      {Kind::Item, "Quit Corvel (stop sharing)", true, false},
  };
  ASSERT_EQ(menu.entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TrayMenuEntry& e = menu.entries()[i];
    EXPECT_EQ(e.kind, expected[i].kind) << i;
    EXPECT_EQ(e.text, expected[i].text) << i;
    if (e.kind != Kind::Separator) {
      EXPECT_EQ(e.enabled, expected[i].enabled) << i;
    }
    if (e.kind == Kind::CheckItem) {
      EXPECT_EQ(e.checked, expected[i].checked) << i;
    }
  }
  EXPECT_EQ(menu.tooltip(), "Corvel \xE2\x80\x94 display(ABCDEFGHJKM)");
}

TEST_F(TrayMenuTest, RotateChangesThePasswordItemAndWhatIsCopied) {
  TrayMenu menu(config_, world_.actions());
  EXPECT_EQ(menu.click(TRAY_COPY_PASSWORD_ITEM), TrayChange::None);
  EXPECT_EQ(menu.click(TRAY_ROTATE_ITEM), TrayChange::PasswordText);
  EXPECT_EQ(world_.rotations, 1);
  EXPECT_EQ(menu.entries()[TRAY_PASSWORD_ITEM].text, "Password:  98765431");
  EXPECT_EQ(menu.click(TRAY_COPY_PASSWORD_ITEM), TrayChange::None);
  EXPECT_EQ(menu.click(TRAY_COPY_LINK_ITEM), TrayChange::None);
  EXPECT_EQ(world_.copied,
            (std::vector<std::string>{"12345678", "98765431", "https://site.example/connect#ABCDEFGHJKM"}));
  EXPECT_EQ(menu.entries()[TRAY_ID_ITEM].text, "ID:  display(ABCDEFGHJKM)");
}

TEST_F(TrayMenuTest, StartWithWindowsShowsWhatTheSystemHoldsAfterTheClick) {
  struct Case {
    const char* name;
    bool shown_at_start;  // the value when the menu was made
    bool value_now;  // changed from outside meanwhile
    bool write_fails;
    bool checked_after;
  };
  const std::vector<Case> cases = {
      {"switches on", false, false, false, true},
      {"switches off", true, true, false, false},
      {"removed from outside: written again", true, false, false, true},
      {"failed write keeps it off", false, false, true, false},
      {"failed write keeps it on", true, true, true, true},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    world.run_value = c.shown_at_start;
    TrayMenu menu(config_, world.actions());
    world.run_value = c.value_now;
    world.run_write_fails = c.write_fails;
    EXPECT_EQ(menu.click(TRAY_AUTOSTART_ITEM), TrayChange::CheckMark) << c.name;
    EXPECT_EQ(world.run_writes, 1) << c.name;
    EXPECT_EQ(menu.entries()[TRAY_AUTOSTART_ITEM].checked, c.checked_after) << c.name;
  }
}

TEST_F(TrayMenuTest, DisabledItemsAndSeparatorsDoNothing) {
  TrayMenu menu(config_, world_.actions());
  auto before = menu.entries();
  for (std::size_t index : {TRAY_ID_ITEM, TRAY_PASSWORD_ITEM, std::size_t{2}, std::size_t{6}, std::size_t{8},
                            std::size_t{10}, std::size_t{99}}) {
    EXPECT_EQ(menu.click(index), TrayChange::None) << index;
  }
  EXPECT_TRUE(world_.copied.empty());
  EXPECT_EQ(world_.rotations, 0);
  EXPECT_EQ(world_.run_writes, 0);
  EXPECT_EQ(menu.entries()[TRAY_PASSWORD_ITEM].text, before[TRAY_PASSWORD_ITEM].text);
}

}  // namespace
}  // namespace corvel

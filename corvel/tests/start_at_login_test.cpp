#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "common/linux/xdg_autostart.h"
#include "platform/process.h"
#include "platform/start_at_login.h"
#include "support/temp_folder.h"

namespace corvel::shell {
namespace {

class StartAtLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1), 0); }
  std::filesystem::path entry() const { return config_.path() / "autostart" / "Corvel.desktop"; }

  test::TempFolder config_;
  std::unique_ptr<StartAtLogin> login_ = StartAtLogin::create({"--minimized"});
};

TEST_F(StartAtLoginTest, OnQueryOff) {
  auto before = login_->is_enabled();
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(*before);

  ASSERT_TRUE(login_->enable().has_value());
  const std::string text = test::read_file(entry());
  EXPECT_NE(text.find("\nExec=" + own_executable_path()->string() + " --minimized\n"), std::string::npos) << text;
  EXPECT_EQ(login_->is_enabled(), true);

  ASSERT_TRUE(login_->disable().has_value());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(login_->is_enabled(), false);
}

TEST_F(StartAtLoginTest, OffWithoutEntryIsTheNotFoundError) {
  auto off = login_->disable();
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error().message, "No such file or directory");
}

TEST_F(StartAtLoginTest, EntryDisabledByTheUserReadsOff) {
  struct Case {
    std::string text;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled = false\r\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\n", true},  // no approval key: on
      {"[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n", true},
  };
  for (const Case& c : cases) {
    config_.write("autostart/Corvel.desktop", c.text);
    EXPECT_EQ(login_->is_enabled(), c.enabled) << c.text;
  }
  // Switching on again approves the entry again.
  ASSERT_TRUE(login_->enable().has_value());
  EXPECT_EQ(login_->is_enabled(), true);
}

TEST_F(StartAtLoginTest, SharesTheEnginesEntry) {
  // The engine's own start-with-the-system entry is the same one.
  ASSERT_TRUE(write_xdg_autostart("\"/opt/corvel/corvel-host\" --autostart").has_value());
  EXPECT_EQ(login_->is_enabled(), true);
  ASSERT_TRUE(login_->disable().has_value());
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

}  // namespace
}  // namespace corvel::shell

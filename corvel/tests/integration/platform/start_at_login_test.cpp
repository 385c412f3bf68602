#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "common/linux/xdg_autostart.h"
#include "common/own_path.h"
#include "platform/start_at_login.h"
#include "support/eventually.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

class StartAtLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1), 0); }
  std::filesystem::path entry() const { return config_.path() / "autostart" / "Corvel.desktop"; }

  corvel::test::TempFolder config_;
  std::unique_ptr<StartAtLogin> login_ = StartAtLogin::create({"--minimized"});
};

TEST_F(StartAtLoginTest, OnQueryOff) {
  auto before = login_->is_enabled();
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(*before);

  ASSERT_TRUE(login_->enable().has_value());
  const std::string text = corvel::test::read_file(entry());
  EXPECT_NE(text.find("\nExec=" + own_executable_path()->string() + " --minimized\n"), std::string::npos)
      << text;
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

// The entry as the desktop starts it at login (launched through GIO): the
// program word stays whole whatever its folder is called.
TEST_F(StartAtLoginTest, TheDesktopStartsTheWholeProgramPath) {
  struct Case {
    std::string folder;
    bool quoted;
  };
  const std::vector<Case> cases = {
      {"bin", false},
      {"My Apps", true},
      {"a$b`c\\d", true},
      {"it's (x86)", true},
  };
  const auto started = config_.path() / "started";
  for (const Case& c : cases) {
    const auto program =
        config_.write(c.folder + "/corvel", "#!/bin/sh\necho \"$0 $*\" > '" + started.string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::remove(started);
    const std::string word = exec_program_word(program);
    EXPECT_EQ(word.starts_with('"'), c.quoted) << word;
    ASSERT_TRUE(write_xdg_autostart(word + " --minimized").has_value());
    EXPECT_EQ(login_->is_enabled(), true);

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(info, nullptr) << corvel::test::read_file(entry());
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, nullptr))
        << corvel::test::read_file(entry());
    g_object_unref(info);
    test::eventually([&] { return corvel::test::read_file(started).ends_with('\n'); });
    EXPECT_EQ(corvel::test::read_file(started), program.string() + " --minimized\n")
        << corvel::test::read_file(entry());
  }
}

}  // namespace
}  // namespace corvel::shell

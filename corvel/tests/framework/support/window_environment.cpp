#include "support/window_environment.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "support/page_driver.h"
#include "test/temp_folder.h"

namespace corvel::shell::test {
namespace {

constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;

std::filesystem::path& root_folder() {
  static std::filesystem::path root;
  return root;
}

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<corvel::test::TempFolder>();
    root_folder() = folder_->path();
    for (const char* sub : {"home", "data", "cache", "config", "runtime"}) {
      std::filesystem::create_directories(root_folder() / sub);
    }
    std::filesystem::permissions(root_folder() / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", (root_folder() / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_folder() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_folder() / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_folder() / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_folder() / "runtime").c_str(), 1);
    // Under Xvfb the compositing path only slows the first paint.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    server_ = std::make_unique<XServer>(SCREEN_WIDTH, SCREEN_HEIGHT);
    setenv("DISPLAY", server_->display().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    spin_for(100);  // let the web processes go before their display does
    server_.reset();
    folder_.reset();
  }

 private:
  std::unique_ptr<corvel::test::TempFolder> folder_;
  std::unique_ptr<XServer> server_;
};

}  // namespace

std::filesystem::path artefact_folder() {
  std::filesystem::path folder = CORVEL_TEST_ARTEFACTS;
  std::filesystem::create_directories(folder);
  return folder;
}

const std::filesystem::path& user_root() { return root_folder(); }

std::unique_ptr<GtkShellApp> open_shell(ScriptedCommands& commands, bool start_hidden) {
  auto context = build_app_context(embedded_assets());
  EXPECT_TRUE(context) << (context ? "" : context.error().message);
  if (!context) return nullptr;
  auto app = std::make_unique<GtkShellApp>(ShellAppHooks{commands.handler(), nullptr}, std::move(*context));
  auto opened = app->open(start_hidden);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
  EXPECT_TRUE(wait_for_page(app->web_view())) << "the page did not load";
  return app;
}

void install_window_environment() { ::testing::AddGlobalTestEnvironment(new WindowEnvironment); }

}  // namespace corvel::shell::test

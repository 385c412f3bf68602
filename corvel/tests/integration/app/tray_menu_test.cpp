// The tray menu's clicks on an application that records what it is asked.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "app/tray_menu.h"
#include "engine/supervisor.h"
#include "support/eventually.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// Records each request, and whether an engine was still held at a quit.
class RecordingApp final : public ShellApp {
 public:
  explicit RecordingApp(AppState& state) : state_(state) {}
  void show_main_window() override { requests.push_back("show"); }
  void hide_main_window() override { requests.push_back("hide"); }
  int run() override { return 0; }
  void quit(int exit_code) override {
    requests.push_back("quit " + std::to_string(exit_code) + (state_.engine.holds() ? " with engine" : ""));
  }
  void post(std::function<void()> task) override { task(); }

  std::vector<std::string> requests;

 private:
  AppState& state_;
};

TEST(TrayMenu, ItemsShowTheWindowOrStopTheEngineThenQuit) {
  struct Case {
    std::string id;
    std::vector<std::string> requests;
    bool engine_after;
  };
  const Case cases[] = {
      {"show", {"show"}, true},
      {"quit", {"quit 0"}, false},
      {"Quit", {}, true},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    AppState state;
    ASSERT_TRUE(state.engine.start_if_empty([] { return Child::start("/bin/sleep", {"600"}); }));
    RecordingApp app(state);
    handle_tray_menu(app, state, c.id);
    EXPECT_EQ(app.requests, c.requests);
    EXPECT_EQ(state.engine.holds(), c.engine_after);
    stop_engine(state);
  }
}

TEST(TrayMenu, QuitEndsTheEngineAndNoneStartsAfterIt) {
  AppState state;
  pid_t pid = 0;
  ASSERT_TRUE(state.engine.start_if_empty([&] {
    auto child = Child::start("/bin/sleep", {"600"});
    if (child) pid = static_cast<pid_t>((*child)->id());
    return child;
  }));
  RecordingApp app(state);
  handle_tray_menu(app, state, QUIT_ITEM_ID);
  EXPECT_EQ(app.requests, (std::vector<std::string>{"quit 0"}));
  EXPECT_TRUE(test::eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s));
  // The shell is ending: nothing starts an engine again.
  auto again = state.engine.start_if_empty([] { return Child::start("/bin/sleep", {"600"}); });
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, SHELL_ENDING_TEXT);
  // With no engine held, quit still exits with 0.
  handle_tray_menu(app, state, QUIT_ITEM_ID);
  EXPECT_EQ(app.requests, (std::vector<std::string>{"quit 0", "quit 0"}));
}

}  // namespace
}  // namespace corvel::shell

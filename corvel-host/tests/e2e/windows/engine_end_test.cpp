// How the Windows engine ends under Wine when it runs with its tray: on what
// Wine turns a SIGINT into (the console's Ctrl+C event), and on its console
// window being closed (the console's close event); SIGINT's exit code is 0
// (the close event's is not seen: wineconsole, whose code a test reads,
// gets the event too), and its icon leaves the tray. The tray is the program's own tray host on
// the X server, where Wine's tray docks its icons as on a Linux desktop.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/local_http_client.h"
#include "support/wine_engine.h"
#include "support/wine_environment.h"
#include "support/x_console_window.h"
#include "test/eventually.h"

namespace corvel::wine {
namespace {

using namespace std::chrono_literals;

const char* const RUNNING_LINE = "  Corvel Host v0.11.8 is RUNNING (tray).";

bool local_server_answers() {
  const std::string request = "GET /cursor?k=" + std::string(TEST_TOKEN) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  return test::status_line(test::http_exchange_on(8080, request).value_or("")) == test::HTTP_OK;
}

using EngineEndUnderWine = WineTest;

TEST_F(EngineEndUnderWine, CtrlCOrClosingTheConsoleEndsItAndRemovesItsIcon) {
  XTrayHost& tray = wine().tray();
  ASSERT_TRUE(tray.ok()) << "the tray host does not own the tray selection";
  const std::string display = wine().display();
  struct Row {
    std::string name;
    std::vector<std::string> launcher;
    std::vector<std::string> args;
    std::function<bool(WineEngine&)> started;
    std::function<bool(WineEngine&)> end;
    bool code_is_engines;  // else it is wineconsole's, which the close event ends as well
  };
  const std::vector<Row> rows = {
      {"SIGINT",
       {},
       {},
       [](WineEngine& e) { return e.wait_for_line(RUNNING_LINE, std::chrono::milliseconds(WINE_START_MS)); },
       [](WineEngine& e) {
         e.signal(SIGINT);
         return true;
       },
       true},
      // In a console window of its own its output goes there: the server shows it is up.
      {"console window closed",
       {"wineconsole"},
       {"--console"},
       [](WineEngine&) {
         return test::eventually(local_server_answers, std::chrono::milliseconds(WINE_START_MS), 100ms);
       },
       // Wine now and then drops a delete request that comes soon after the window was
       // made (a user would click again): asked again until the engine has gone.
       [&display](WineEngine&) {
         for (int asked = 0; asked < 12; ++asked) {
           if (!close_console_window(display, "corvel-host.exe")) return asked > 0;
           if (test::eventually([] { return running_programs("corvel-host.exe") == 0; }, 5s, 100ms))
             return true;
         }
         return true;
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t shown_before = tray.shown_count();
    {
      WineEngine engine(engine_exe(), row.args, row.launcher);
      ASSERT_TRUE(row.started(engine)) << engine.output();
      ASSERT_TRUE(test::eventually([&] { return tray.shown_count() == shown_before + 1; }, 60s, 100ms))
          << "no icon came to the tray\n"
          << engine.output();
      ASSERT_TRUE(row.end(engine)) << "no console window to close";
      const std::optional<int> code = engine.wait(std::chrono::milliseconds(WINE_START_MS));
      ASSERT_TRUE(code.has_value()) << "still running\n" << engine.output();
      if (row.code_is_engines) {
        EXPECT_EQ(*code, 0) << engine.output();
      }
    }
    EXPECT_TRUE(test::eventually([] { return running_programs("corvel-host.exe") == 0; }, 30s, 100ms))
        << "the engine still runs";
    EXPECT_TRUE(test::eventually([&] { return tray.shown_count() == shown_before; }, 30s, 100ms))
        << "the icon stayed in the tray";
    EXPECT_TRUE(test::eventually([] { return !local_server_answers(); }, 30s, 100ms))
        << "the server still answers";
  }
}

}  // namespace
}  // namespace corvel::wine

// How the Windows engine ends under Wine when it runs with its tray: on what
// Wine turns a SIGINT into (the console's Ctrl+C event), and on its console
// window being closed (the console's close event), each with exit code 0,
// and its icon leaves the tray. The tray is the program's own tray host on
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

TEST_F(EngineEndUnderWine, CtrlCAndClosingTheConsoleEndItWithCodeZeroAndRemoveItsIcon) {
  XTrayHost& tray = wine().tray();
  ASSERT_TRUE(tray.ok()) << "the tray host does not own the tray selection";
  const std::string display = wine().display();
  struct Row {
    std::string name;
    std::vector<std::string> launcher;
    std::vector<std::string> args;
    std::function<bool(WineEngine&)> started;
    std::function<bool(WineEngine&)> end;
  };
  const std::vector<Row> rows = {
      {"SIGINT",
       {},
       {},
       [](WineEngine& e) { return e.wait_for_line(RUNNING_LINE, std::chrono::milliseconds(WINE_START_MS)); },
       [](WineEngine& e) {
         e.signal(SIGINT);
         return true;
       }},
      // In a console window of its own its output goes there: the server shows it is up.
      {"console window closed",
       {"wineconsole"},
       {"--console"},
       [](WineEngine&) {
         return test::eventually(local_server_answers, std::chrono::milliseconds(WINE_START_MS), 100ms);
       },
       [&display](WineEngine&) { return close_console_window(display, "corvel-host.exe"); }},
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
      EXPECT_EQ(*code, 0) << engine.output();
    }
    EXPECT_TRUE(test::eventually([&] { return tray.shown_count() == shown_before; }, 30s, 100ms))
        << "the icon stayed in the tray";
    EXPECT_TRUE(test::eventually([] { return !local_server_answers(); }, 30s, 100ms))
        << "the server still answers";
  }
}

}  // namespace
}  // namespace corvel::wine

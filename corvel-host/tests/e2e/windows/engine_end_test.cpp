// How the Windows engine ends under Wine when it runs with its tray: on what
// Wine turns a SIGINT into (the console's Ctrl+C event), with exit code 0,
// and its icon leaves the tray. The tray is the program's own tray host on
// the X server, where Wine's tray docks its icons as on a Linux desktop.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/wine_engine.h"
#include "support/wine_environment.h"
#include "test/eventually.h"

namespace corvel::wine {
namespace {

using namespace std::chrono_literals;

const char* const RUNNING_LINE = "  Corvel Host v0.11.8 is RUNNING (tray).";

using EngineEndUnderWine = WineTest;

TEST_F(EngineEndUnderWine, CtrlCEndsTheEngineWithCodeZeroAndRemovesItsIcon) {
  XTrayHost& tray = wine().tray();
  ASSERT_TRUE(tray.ok()) << "the tray host does not own the tray selection";
  const std::size_t docked_before = tray.docked_count();
  const std::size_t shown_before = tray.shown_count();
  {
    WineEngine engine(engine_exe(), {});
    ASSERT_TRUE(engine.wait_for_line(RUNNING_LINE, std::chrono::milliseconds(WINE_START_MS)))
        << engine.output();
    ASSERT_TRUE(test::eventually([&] { return tray.shown_count() == shown_before + 1; }, 60s, 100ms))
        << "no icon came to the tray; docked " << tray.docked_count() - docked_before << "\n"
        << engine.output();
    engine.signal(SIGINT);
    const std::optional<int> code = engine.wait(std::chrono::milliseconds(WINE_START_MS));
    ASSERT_TRUE(code.has_value()) << "still running after SIGINT\n" << engine.output();
    EXPECT_EQ(*code, 0) << engine.output();
  }
  EXPECT_TRUE(test::eventually([&] { return tray.shown_count() == shown_before; }, 30s, 100ms))
      << "the icon stayed in the tray";
}

}  // namespace
}  // namespace corvel::wine

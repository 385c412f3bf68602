#include "core/thread_stop.h"
#include "core/thread_body.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace corvel {
namespace {

struct EndCase {
  const char* name;
  std::function<int()> routine;
  int code;
  const char* error_output;
};

TEST(RunMainRoutine, AnExceptionThatLeavesItPrintsItsMessageAndGives101) {
  const EndCase cases[] = {
      {"returns", [] { return 0; }, 0, ""},
      {"stop", []() -> int { stop_thread("no primary display", "none found"); }, 101,
       "no primary display: none found\n"},
      {"standard exception", []() -> int { throw std::out_of_range("display index 7"); }, 101,
       "display index 7\n"},
      {"other exception", []() -> int { throw 42; }, 101, "unknown exception\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const int code = run_main_routine(c.routine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error_output);
    EXPECT_EQ(code, c.code);
  }
}

TEST(RunThreadBody, AnExceptionEndsOnlyItsThreadWithOneLine) {
  const EndCase cases[] = {
      {"stop", []() -> int { stop_thread("spawn capture thread", "busy"); }, 0,
       "spawn capture thread: busy\n"},
      {"standard exception", []() -> int { throw std::runtime_error("bad frame size"); }, 0,
       "encoder thread stopped: bad frame size\n"},
      {"other exception", []() -> int { throw 42; }, 0, "encoder thread stopped: unknown exception\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    bool after = false;
    std::thread thread([&] {
      run_thread_body("encoder", [&] { (void)c.routine(); });
      after = true;  // the thread's own code goes on after its body
    });
    thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error_output);
    EXPECT_TRUE(after);
  }
}

}  // namespace
}  // namespace corvel

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/own_path.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

using namespace std::chrono_literals;

// "Z" for a zombie, "" once the process is gone.
std::string process_state(long pid) {
  std::string stat = corvel::test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos ? "" : stat.substr(close + 2, 1);
}

bool gone_within(long pid, std::chrono::milliseconds limit) {
  return test::eventually([&] { return process_state(pid).empty(); }, limit);
}

TEST(RunCaptured, ReadsBothPipesTogether) {
  // More than a pipe holds on each stream: reading one after the other would hang.
  auto output = run_captured("/bin/sh", {"-c",
                                         "head -c 300000 /dev/zero | tr '\\0' e >&2; "
                                         "head -c 300000 /dev/zero | tr '\\0' o; printf '\\377'"});
  ASSERT_TRUE(output.has_value()) << output.error().message;
  EXPECT_EQ(output->err, std::string(300000, 'e'));
  EXPECT_EQ(output->out, std::string(300000, 'o') + "\xFF");  // raw bytes: decoding is the caller's
}

TEST(RunCaptured, ArgumentsStayWholeAndExitCodeIsNoError) {
  auto output =
      run_captured("/bin/sh", {"-c", "printf '[%s]' \"$@\"; exit 3", "sh", "a b", "$HOME", "", "*"});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->out, "[a b][$HOME][][*]");
}

TEST(RunCaptured, StartFailuresGiveTheSystemText) {
  corvel::test::TempFolder folder;
  std::filesystem::create_directory(folder.path() / "corvel-host");
  struct Case {
    std::filesystem::path program;
    std::string error;
  };
  const std::vector<Case> cases = {
      {folder.path() / "missing", "No such file or directory"},
      {folder.path() / "corvel-host", "Permission denied"},  // a folder of the engine's name
  };
  for (const Case& c : cases) {
    auto output = run_captured(c.program, {});
    ASSERT_FALSE(output.has_value()) << c.program;
    EXPECT_EQ(output.error().message, c.error);
    auto child = Child::start(c.program, {});
    ASSERT_FALSE(child.has_value()) << c.program;
    EXPECT_EQ(child.error().message, c.error);
  }
}

TEST(Child, EndedChildrenAreReaped) {
  auto quick = Child::start("/bin/sh", {"-c", "exit 0"});
  ASSERT_TRUE(quick.has_value());
  EXPECT_TRUE((*quick)->wait_for_exit(5000));
  EXPECT_TRUE(gone_within((*quick)->id(), 2s)) << "state " << process_state((*quick)->id());

  auto waiting = Child::start("/bin/sleep", {"60"});
  ASSERT_TRUE(waiting.has_value());
  EXPECT_FALSE((*waiting)->wait_for_exit(50));
  ASSERT_TRUE((*waiting)->terminate().has_value());
  EXPECT_TRUE((*waiting)->wait_for_exit(5000));
  EXPECT_TRUE(gone_within((*waiting)->id(), 2s));
  // Once reaped its number is never signalled again.
  EXPECT_FALSE((*waiting)->terminate().has_value());
}

TEST(Child, DroppedHandleStillReaps) {
  long pid = 0;
  {
    auto child = Child::start("/bin/sh", {"-c", "sleep 0.1"});
    ASSERT_TRUE(child.has_value());
    pid = (*child)->id();
  }
  EXPECT_TRUE(gone_within(pid, 5s));
}

TEST(Child, OutputPipeEndsWithTheProcess) {
  auto child = Child::start("/bin/sh", {"-c", "echo one; echo two >&2; echo three"});
  ASSERT_TRUE(child.has_value());
  auto pipe = (*child)->take_output();
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ((*child)->take_output(), nullptr);
  std::string out;
  char buffer[64];
  for (;;) {
    auto got = pipe->read(buffer, sizeof buffer);
    ASSERT_TRUE(got.has_value());
    if (*got == 0) break;
    out.append(buffer, *got);
  }
  EXPECT_EQ(out, "one\nthree\n");  // standard error goes nowhere
}

TEST(TerminateByImageName, EndsOnlyThatExactName) {
  corvel::test::TempFolder folder;
  // A name of this test's own, so that nothing else on the machine is touched.
  const std::string name = "corvel-stale-" + std::to_string(::getpid());
  std::filesystem::copy_file("/bin/sleep", folder.path() / name);
  std::filesystem::copy_file("/bin/sleep", folder.path() / (name + "-x86_64-unknown-linux-gnu"));
  auto stale = Child::start(folder.path() / name, {"60"});
  auto other = Child::start(folder.path() / (name + "-x86_64-unknown-linux-gnu"), {"60"});
  ASSERT_TRUE(stale.has_value() && other.has_value());
  std::this_thread::sleep_for(100ms);  // both have executed their programs

  terminate_by_image_name(name, 2000);
  EXPECT_TRUE((*stale)->wait_for_exit(2000));
  EXPECT_FALSE((*other)->wait_for_exit(100));
  (void)(*other)->terminate();
}

TEST(OwnExecutablePath, IsThisTestProgram) {
  auto path = own_executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), "corvel_shell_integration_tests");
}

}  // namespace
}  // namespace corvel::shell

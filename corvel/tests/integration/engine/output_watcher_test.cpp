#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "engine/output_watcher.h"
#include "platform/process.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

// Runs a real child printing `script`'s output and watches it to its end.
std::string watch(const std::string& script, const std::filesystem::path& log, std::atomic<bool>& seen,
                  bool initially = false) {
  auto child = Child::start("/bin/sh", {"-c", script});
  EXPECT_TRUE(child.has_value());
  auto connected = std::make_shared<std::atomic<bool>>(initially);
  watch_engine_output(log, (*child)->take_output(), connected);
  seen = connected->load();
  return corvel::test::read_file(log);
}

TEST(WatchEngineOutput, LogsEveryLineButThePassword) {
  corvel::test::TempFolder folder;
  const auto log = folder.path() / "Corvel" / "engine.log";  // its folder is made
  std::atomic<bool> connected{false};
  const std::string text = watch(
      "printf 'Corvel host starting\\r\\n"
      "  Link:                https://corvel.example/connect#abcdefghjkm\\n"
      "  Host ID:             abc-defg-hjk\\n"
      "  Password:            12345678\\n"
      "webrtc: peer connection state -> Connected\\n"
      "  Password:2\\n"
      " Password: kept\\n"
      "last line without end'; echo 'to stderr' >&2",
      log, connected);
  EXPECT_EQ(text,
            "Corvel host starting\n"
            "  Link:                https://corvel.example/connect#abcdefghjkm\n"
            "  Host ID:             abc-defg-hjk\n"
            "webrtc: peer connection state -> Connected\n"
            " Password: kept\n"
            "last line without end\n");
  EXPECT_EQ(text.find("12345678"), std::string::npos);
  EXPECT_TRUE(connected);
}

TEST(WatchEngineOutput, FollowsMarkersInOrder) {
  struct Case {
    std::string script;
    bool initially;
    bool connected;
  };
  const std::vector<Case> cases = {
      {"echo 'state -> Connected'; echo 'ICE connection state -> Disconnected'", false, false},
      {"echo 'state -> Connected'; echo 'webrtc: viewer authenticated'", false, true},
      {"echo 'webrtc: viewer authenticated -> Closed'", false, true},
      {"echo 'nothing here'", true, true},  // a line without markers keeps the state
      {"echo 'webrtc: peer never authenticated'", true, false},
      // A line that is not UTF-8 does not end the tracking.
      {"printf 'bad \\377\\376 bytes\\n'; echo 'webrtc: viewer authenticated'", false, true},
  };
  for (const Case& c : cases) {
    corvel::test::TempFolder folder;
    std::atomic<bool> connected{false};
    watch(c.script, folder.path() / "engine.log", connected, c.initially);
    EXPECT_EQ(connected, c.connected) << c.script;
  }
}

TEST(WatchEngineOutput, BadBytesAreLoggedReplaced) {
  corvel::test::TempFolder folder;
  std::atomic<bool> connected{false};
  const std::string text = watch("printf 'a\\377b\\nnext\\n'", folder.path() / "engine.log", connected);
  EXPECT_EQ(text,
            "a\xEF\xBF\xBD"
            "b\nnext\n");
}

TEST(WatchEngineOutput, EmptiesTheLogAndRunsWithoutOne) {
  corvel::test::TempFolder folder;
  const auto log = folder.write("engine.log", "from an earlier engine\n");
  std::atomic<bool> connected{false};
  EXPECT_EQ(watch("echo fresh", log, connected), "fresh\n");

  // A log that cannot be made: the markers still count.
  const auto blocked = folder.write("file", "") / "engine.log";
  watch("echo 'webrtc: viewer authenticated'", blocked, connected);
  EXPECT_TRUE(connected);
}

}  // namespace
}  // namespace corvel::shell

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/copy_text.h"

namespace corvel::shell {
namespace {

// Another program holding the clipboard, or a refused write, cannot be
// arranged on the desktop at will: a clipboard that fails as told.
class ScriptedClipboard final : public ClipboardWriter {
 public:
  int held_for = 0;  // opens that fail before one succeeds
  bool refuse_write = false;
  int opens = 0;
  int closes = 0;
  std::vector<std::string> written;

  bool try_open() override { return ++opens > held_for; }
  void close() override { ++closes; }
  Result<void> write_text(std::string_view utf8) override {
    if (refuse_write) return fail("refused");
    written.emplace_back(utf8);
    return {};
  }
};

TEST(CopyText, RetriesWhileHeldThenGivesUp) {
  struct Case {
    int held_for;
    bool copied;
    int opens;
    int pauses;
  };
  const std::vector<Case> cases = {
      {0, true, 1, 0},    {1, true, 2, 1}, {5, true, 6, 5},  // the sixth try is the last
      {6, false, 6, 5},  // held for all six
      {100, false, 6, 5},
  };
  for (const Case& c : cases) {
    ScriptedClipboard clipboard;
    clipboard.held_for = c.held_for;
    std::vector<std::chrono::milliseconds> pauses;
    auto result =
        copy_text(clipboard, "12345678", [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    EXPECT_EQ(result.has_value(), c.copied) << c.held_for;
    EXPECT_EQ(clipboard.opens, c.opens) << c.held_for;
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(c.pauses, std::chrono::milliseconds(5)))
        << c.held_for;
    if (c.copied) {
      EXPECT_EQ(clipboard.written, std::vector<std::string>{"12345678"});
      EXPECT_EQ(clipboard.closes, 1);
    } else {
      EXPECT_EQ(result.error().message,
                "The native clipboard is not accessible due to being held by another party.");
      EXPECT_EQ(clipboard.closes, 0);
    }
  }
}

TEST(CopyText, RefusedWriteClosesAndSaysSo) {
  ScriptedClipboard clipboard;
  clipboard.refuse_write = true;
  auto result = copy_text(clipboard, "x", [](std::chrono::milliseconds) {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "Unknown error while interacting with the clipboard: Could not place the specified text to the "
            "clipboard");
  EXPECT_EQ(clipboard.closes, 1);
}

TEST(CopyText, EmptyTextIsCopied) {
  ScriptedClipboard clipboard;
  EXPECT_TRUE(copy_text(clipboard, "", [](std::chrono::milliseconds) {}).has_value());
  EXPECT_EQ(clipboard.written, std::vector<std::string>{""});
}

}  // namespace
}  // namespace corvel::shell

// The engine's arguments come from the wide command line: a switch counts
// only when its characters are those of the switch, not look-alikes that a
// code page would fold into it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/program_arguments.h"
#include "common/windows/command_line_words.h"

namespace corvel {
namespace {

TEST(CommandLine, SplitAsTheSystemSplitsIt) {
  struct Case {
    std::wstring line;
    std::vector<std::string> args;
  };
  for (const auto& c : std::vector<Case>{
           {L"corvel-host.exe --console", {"corvel-host.exe", "--console"}},
           {L"\"C:\\Program Files\\Corvel\\corvel-host.exe\" --autostart",
            {"C:\\Program Files\\Corvel\\corvel-host.exe", "--autostart"}},
           // Fullwidth hyphen-minus: a different argument, not "--console".
           {L"corvel-host.exe \uFF0D\uFF0Dconsole",
            {"corvel-host.exe",
             "\xEF\xBC\x8D\xEF\xBC\x8D"
             "console"}},
           {L"corvel-host.exe --c\u043Ensole", {"corvel-host.exe", "--c\xD0\xBEnsole"}},
           {L"corvel-host.exe \"--no-tray\" a\\\"b \"c d\"", {"corvel-host.exe", "--no-tray", "a\"b", "c d"}},
           {L"corvel-host.exe --console=1  --no-tray", {"corvel-host.exe", "--console=1", "--no-tray"}},
       }) {
    auto args = split_command_line(c.line);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, c.args);
  }
}

TEST(CommandLine, TheProgramsOwnLineComesFirstWhateverArgvSays) {
  char fake[] = "not-the-program";
  char* argv[] = {fake, nullptr};
  const std::vector<std::string> args = program_arguments(1, argv);
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front(), "not-the-program");
  EXPECT_TRUE(args.front().ends_with(".exe")) << args.front();
}

}  // namespace
}  // namespace corvel

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/engine_exe.h"
#include "engine/output_watcher.h"
#include "test/temp_folder.h"

namespace corvel::shell {
namespace {

TEST(FindEngine, NamesInOrder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string found;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"corvel-host", "corvel-host-x86_64-unknown-linux-gnu"}, {}, "corvel-host"},
      {{"corvel-host-x86_64-unknown-linux-gnu"}, {}, "corvel-host-x86_64-unknown-linux-gnu"},
      {{"corvel-host-x86_64-unknown-linux-gnu"}, {"corvel-host"}, "corvel-host"},  // anything of that name
      {{"corvel-host.exe", "Corvel-Host"}, {}, ""},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    corvel::test::TempFolder folder;
    for (const std::string& file : c.files) folder.write(file, "");
    for (const std::string& sub : c.folders) std::filesystem::create_directory(folder.path() / sub);
    auto found = find_engine_in(folder.path());
    if (c.found.empty()) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().message, "engine not found next to " + folder.path().string());
    } else {
      ASSERT_TRUE(found.has_value()) << found.error().message;
      EXPECT_EQ(*found, folder.path() / c.found);
    }
  }
}

TEST(FindEngine, NextToTheRunningProgram) {
  // This test program's folder holds no engine.
  auto found = find_engine_exe();
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(found.error().message.starts_with("engine not found next to /")) << found.error().message;
}

TEST(EngineLogPath, UnderTheConfigurationFolder) {
  corvel::test::TempFolder folder;
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1), 0);
  EXPECT_EQ(engine_log_path(), folder.path() / "Corvel" / "engine.log");
}

}  // namespace
}  // namespace corvel::shell

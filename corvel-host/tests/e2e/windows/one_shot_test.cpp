// The engine's one-shot switches under Wine: each prints its one line and
// exits 0; the identity lives in the prefix's roaming folder and start with
// Windows in Wine's registry, read back with Wine's own reg tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/wine_engine.h"
#include "support/wine_environment.h"
#include "test/files.h"

namespace corvel::wine {
namespace {

using nlohmann::json;

const char* const RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class OneShotUnderWine : public WineTest {
 protected:
  std::filesystem::path config_folder() const {
    return wine().roaming_folder() / "Corvel" / "Corvel" / "config";
  }

  // The one line of a one-shot run that must exit 0.
  std::string only_line(const std::vector<std::string>& args) {
    const OneShotRun run = run_one_shot(engine_exe(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.lines.size(), 1U) << ::testing::PrintToString(run.lines) << run.err;
    return run.lines.empty() ? std::string() : run.lines.front();
  }

  json identity() {
    const std::string line = only_line({"--print-identity"});
    const json parsed = json::parse(line, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << line;
    // Compact, keys in byte order: exactly what a sorted compact dump gives.
    EXPECT_EQ(parsed.dump(), line);
    return parsed;
  }

  // The data of the Run value "Corvel", or none when there is none.
  std::optional<std::string> run_value() {
    test::ChildOptions options;
    options.capture_stdout = true;
    options.capture_stderr = true;
    const test::CommandResult r =
        test::run_command({"wine", "reg", "query", RUN_KEY, "/v", "Corvel"}, options, 2 * WINE_START_MS);
    if (r.exit_code != 0) return std::nullopt;
    const std::regex row(R"(^\s*Corvel\s+(REG_\w+)\s+(.*?)\r?$)");
    std::smatch m;
    std::string data;
    int rows = 0;
    for (std::size_t from = 0; from < r.out.size();) {
      std::size_t end = r.out.find('\n', from);
      if (end == std::string::npos) end = r.out.size();
      const std::string line = r.out.substr(from, end - from);
      if (std::regex_match(line, m, row)) {
        ++rows;
        data = m[1].str() + " " + m[2].str();
      }
      from = end + 1;
    }
    EXPECT_EQ(rows, 1) << r.out;
    return data;
  }

  void reg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"wine", "reg"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildOptions options;
    options.capture_stdout = true;
    options.capture_stderr = true;
    const test::CommandResult r = test::run_command(argv, options, 2 * WINE_START_MS);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
};

void expect_identity_shape(const json& id) {
  ASSERT_TRUE(id.is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : id.items()) keys.push_back(key);
  EXPECT_THAT(keys,
              ::testing::ElementsAre("autostart", "display_id", "host_id", "link", "password", "recovered"));
  const std::string host = id.value("host_id", "");
  EXPECT_TRUE(std::regex_match(host, std::regex("[0-9A-HJKMNP-TV-Z]{11}"))) << host;
  EXPECT_EQ(id.value("display_id", ""), host.substr(0, 3) + "-" + host.substr(3, 4) + "-" + host.substr(7));
  const std::string link = id.value("link", "");
  EXPECT_TRUE(link.starts_with("https://") && link.ends_with("/connect#" + host)) << link;
  EXPECT_TRUE(std::regex_match(id.value("password", ""), std::regex("[0-9]{8}"))) << id;
  EXPECT_TRUE(id["autostart"].is_boolean() && id["recovered"].is_boolean()) << id;
}

// A fresh machine, a rotation and a damaged file, in the order a user meets them.
TEST_F(OneShotUnderWine, IdentityIsMadeOnceRotatedAndRecovered) {
  std::filesystem::remove_all(config_folder());

  const json first = identity();
  expect_identity_shape(first);
  EXPECT_EQ(first["recovered"], false);
  EXPECT_TRUE(std::filesystem::is_regular_file(config_folder() / "config.json"));
  EXPECT_FALSE(std::filesystem::exists(config_folder() / "config.json.bad"));
  const json again = identity();
  EXPECT_EQ(again, first) << "a second run reads the same identity";

  const std::string rotated = only_line({"--rotate-password"});
  ASSERT_TRUE(std::regex_match(rotated, std::regex(R"(\{"password":"[0-9]{8}"\})"))) << rotated;
  const std::string password = json::parse(rotated)["password"];
  const json after = identity();
  EXPECT_EQ(after["password"], password);
  EXPECT_EQ(after["host_id"], first["host_id"]);

  // The identity switch is tested first, so nothing is rotated.
  const json both = json::parse(only_line({"--rotate-password", "--print-identity"}), nullptr, false);
  EXPECT_EQ(both["password"], password);
  EXPECT_EQ(identity()["password"], password);

  test::write_file(config_folder() / "config.json", "{}");
  const json recovered = identity();
  expect_identity_shape(recovered);
  EXPECT_EQ(recovered["recovered"], true);
  EXPECT_NE(recovered["host_id"], first["host_id"]);
  EXPECT_EQ(test::read_file(config_folder() / "config.json.bad"), "{}");
  const json next = identity();
  EXPECT_EQ(next["recovered"], false);
  EXPECT_EQ(next["host_id"], recovered["host_id"]);
}

// Each row runs the engine with its switches, then reads the Run value back.
TEST_F(OneShotUnderWine, AutostartSwitchesWriteAndRemoveTheRunValue) {
  const std::string expected_data = "REG_SZ \"" + windows_path(engine_exe()) + "\" --autostart";
  ASSERT_NE(windows_path(engine_exe()), "");
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string line;
    bool value;
  };
  const std::vector<Row> rows = {
      {"off with no value", {"--autostart-off"}, "auto-start enabled: false", false},
      {"on", {"--autostart-on"}, "auto-start enabled: true", true},
      {"on again", {"--autostart-on"}, "auto-start enabled: true", true},
      {"off", {"--autostart-off"}, "auto-start enabled: false", false},
      {"both: on wins", {"--autostart-off", "--autostart-on"}, "auto-start enabled: true", true},
      {"before the identity switch",
       {"--print-identity", "--autostart-off"},
       "auto-start enabled: false",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(only_line(row.args), row.line);
    const std::optional<std::string> value = run_value();
    if (row.value) {
      EXPECT_EQ(value.value_or("(none)"), expected_data);
    } else {
      EXPECT_EQ(value, std::nullopt);
    }
  }

  // The identity line follows the registry, whoever changed it.
  EXPECT_EQ(only_line({"--autostart-on"}), "auto-start enabled: true");
  EXPECT_EQ(identity()["autostart"], true);
  reg({"delete", RUN_KEY, "/v", "Corvel", "/f"});
  EXPECT_EQ(identity()["autostart"], false);
  reg({"add", RUN_KEY, "/v", "Corvel", "/t", "REG_DWORD", "/d", "1", "/f"});
  EXPECT_EQ(identity()["autostart"], true) << "a value of another type counts as on";
  EXPECT_EQ(only_line({"--autostart-on"}), "auto-start enabled: true");
  EXPECT_EQ(run_value().value_or("(none)"), expected_data);
  EXPECT_EQ(only_line({"--autostart-off"}), "auto-start enabled: false");
}

}  // namespace
}  // namespace corvel::wine

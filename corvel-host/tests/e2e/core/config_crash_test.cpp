// The configuration survives a password rotation killed at any moment: the
// real engine is killed with SIGKILL at random points of "--rotate-password"
// and the file must still load as the same identity, without recovery.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "core/config.h"
#include "support/child_process.h"
#include "support/user_folders.h"
#include "test/temp_folder.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::ChildOptions;
using test::ChildProcess;

constexpr int KILL_ROUNDS = 200;  // in all lanes together
// Independent configurations killed side by side, to keep the test's time down.
constexpr int LANES = 4;
constexpr unsigned SEED = 20261216;

bool eight_digits(std::string_view text) {
  return text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The password of a '{"password":"…"}' line; none for any other text.
std::optional<std::string> printed_password(std::string_view line) {
  constexpr std::string_view HEAD = R"({"password":")";
  constexpr std::string_view TAIL = R"("})";
  if (!line.starts_with(HEAD) || !line.ends_with(TAIL)) return std::nullopt;
  std::string_view digits = line.substr(HEAD.size(), line.size() - HEAD.size() - TAIL.size());
  if (!eight_digits(digits)) return std::nullopt;
  return std::string(digits);
}

// What load_config needs to use the file as it stands, without recovery:
// it parses and both secrets unprotect to non-empty texts.
std::optional<Config> usable_config(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<Config> parsed = parse_config(text);
  if (!parsed) return std::nullopt;
  auto token = dpapi_unprotect(parsed->reg_token_enc);
  auto password = dpapi_unprotect(parsed->pw_enc);
  if (!token || !password || token->empty() || password->empty()) return std::nullopt;
  parsed->reg_token = std::move(*token);
  parsed->password = std::move(*password);
  return parsed;
}

class ConfigCrash : public ::testing::Test {
 protected:
  // The protection key lives in the shared data folder; each lane has its
  // own configuration folder.
  test::UserFolders folders;
  test::TempFolder home;

  ChildOptions options(const std::filesystem::path& config_home) const {
    ChildOptions o;
    o.env = folders.env();
    o.env["XDG_CONFIG_HOME"] = config_home.string();
    o.env["HOME"] = home.path().string();
    o.env["CORVEL_SITE_ORIGIN"] = "https://site.example";
    // A killed run has no leaks to report, and the exit scan is most of a run's cost.
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    o.capture_stdout = true;
    return o;
  }

  std::optional<nlohmann::json> identity(const std::filesystem::path& config_home) {
    test::CommandResult r = test::run_command({CORVEL_HOST_BINARY, "--print-identity"}, options(config_home));
    if (r.exit_code != 0) return std::nullopt;
    return nlohmann::json::parse(r.out);
  }

  // KILL_ROUNDS / LANES rotations of one configuration, each killed at a
  // random moment of its run; the file must stay usable as the same identity.
  void run_lane(int lane, int& killed) {
    test::TempFolder config_home;
    const std::filesystem::path file = config_home.path() / "Corvel" / "Corvel" / "config" / "config.json";
    const auto before = identity(config_home.path());
    ASSERT_TRUE(before);
    ASSERT_FALSE((*before)["recovered"].get<bool>());
    const std::optional<Config> first = usable_config(file);
    ASSERT_TRUE(first);

    // How long one rotation takes here, so the kills spread over its whole run.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
      ChildProcess run({CORVEL_HOST_BINARY, "--rotate-password"}, options(config_home.path()));
      ASSERT_EQ(run.wait(60000), 0);
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        (std::chrono::steady_clock::now() - started) / 2);

    std::mt19937 random(SEED + static_cast<unsigned>(lane));
    std::uniform_int_distribution<long long> delay(0, span.count() * 6 / 5);
    std::string known = usable_config(file).value_or(Config{}).password;
    for (int round = 0; round < KILL_ROUNDS / LANES; ++round) {
      SCOPED_TRACE("lane " + std::to_string(lane) + " round " + std::to_string(round) + " (seed " +
                   std::to_string(SEED) + ")");
      ChildProcess run({CORVEL_HOST_BINARY, "--rotate-password"}, options(config_home.path()));
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      run.kill_now(SIGKILL);
      const std::optional<int> code = run.wait(60000);
      ASSERT_TRUE(code.has_value());
      std::optional<std::string> printed;
      if (*code == 0) {
        const std::optional<std::string> line = run.read_line(5000);
        printed = printed_password(line.value_or(""));
        ASSERT_TRUE(printed) << line.value_or("(no line)");
      } else {
        ASSERT_EQ(*code, 128 + SIGKILL);
        ++killed;
      }

      const std::optional<Config> loaded = usable_config(file);
      ASSERT_TRUE(loaded) << "the file would be moved aside as damaged";
      ASSERT_FALSE(std::filesystem::exists(file.parent_path() / "config.json.bad"));
      ASSERT_EQ(loaded->host_id, first->host_id);
      ASSERT_EQ(loaded->reg_token, first->reg_token);
      ASSERT_TRUE(eight_digits(loaded->password)) << loaded->password;
      // A finished run kept what it printed; a killed one the old password or its new one.
      if (printed) {
        ASSERT_EQ(loaded->password, *printed);
      }
      known = loaded->password;
    }

    const auto after = identity(config_home.path());
    ASSERT_TRUE(after);
    EXPECT_FALSE((*after)["recovered"].get<bool>());
    EXPECT_EQ((*after)["host_id"], (*before)["host_id"]);
    EXPECT_EQ((*after)["password"].get<std::string>(), known);
  }
};

TEST_F(ConfigCrash, RotationKilledAtRandomMomentsKeepsTheIdentity) {
  std::array<int, LANES> killed{};
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < LANES; ++lane) {
    lanes.emplace_back([this, lane, &killed] { run_lane(lane, killed[static_cast<std::size_t>(lane)]); });
  }
  for (auto& lane : lanes) lane.join();
  const int total = std::accumulate(killed.begin(), killed.end(), 0);
  std::cout << "rotations killed: " << total << " of " << KILL_ROUNDS << "\n";
  EXPECT_GT(total, 0) << "every rotation finished before its kill";
}

}  // namespace
}  // namespace corvel

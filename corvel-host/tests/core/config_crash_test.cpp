// The configuration survives a password rotation killed at any moment: the
// real engine is killed with SIGKILL at random points of "--rotate-password"
// and the file must still load as the same identity, without recovery.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string_view>
#include <thread>

#include "core/config.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/user_folders.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::ChildOptions;
using test::ChildProcess;

constexpr int KILL_ROUNDS = 200;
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

class ConfigCrash : public ::testing::Test {
 protected:
  test::UserFolders folders;
  test::TempDir home;

  ChildOptions options() const {
    ChildOptions o;
    o.env = folders.env();
    o.env["HOME"] = home.path().string();
    o.env["CORVEL_SITE_ORIGIN"] = "https://site.example";
    o.capture_stdout = true;
    return o;
  }

  nlohmann::json identity() {
    test::CommandResult r = test::run_command({CORVEL_HOST_BINARY, "--print-identity"}, options());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

TEST_F(ConfigCrash, RotationKilledAtRandomMomentsKeepsTheIdentity) {
  const nlohmann::json before = identity();
  ASSERT_FALSE(before["recovered"].get<bool>());
  const std::filesystem::path folder = folders.config_json().parent_path();

  // How long one rotation takes here, so the kills spread over its whole run.
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    ChildProcess run({CORVEL_HOST_BINARY, "--rotate-password"}, options());
    ASSERT_EQ(run.wait(30000), 0);
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      (std::chrono::steady_clock::now() - started) / 3);

  std::mt19937 random(SEED);
  std::uniform_int_distribution<long long> delay(0, span.count() * 6 / 5);
  const Config first = load_config();
  std::string known = first.password;
  int killed = 0;
  for (int round = 0; round < KILL_ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " (seed " + std::to_string(SEED) + ")");
    ChildProcess run({CORVEL_HOST_BINARY, "--rotate-password"}, options());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    run.kill_now(SIGKILL);
    const std::optional<int> code = run.wait(30000);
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

    const Config loaded = load_config();
    ASSERT_FALSE(loaded.recovered);
    ASSERT_FALSE(std::filesystem::exists(folder / "config.json.bad"));
    ASSERT_EQ(loaded.host_id, before["host_id"].get<std::string>());
    ASSERT_EQ(loaded.reg_token, first.reg_token);
    ASSERT_TRUE(eight_digits(loaded.password)) << loaded.password;
    // A finished run kept what it printed; a killed one kept the old password or its new one.
    if (printed) {
      ASSERT_EQ(loaded.password, *printed);
    }
    known = loaded.password;
  }
  std::cout << "rotations killed: " << killed << " of " << KILL_ROUNDS << "\n";
  EXPECT_GT(killed, 0) << "every rotation finished before its kill";

  const nlohmann::json after = identity();
  EXPECT_FALSE(after["recovered"].get<bool>());
  EXPECT_EQ(after["host_id"], before["host_id"]);
  EXPECT_EQ(after["password"].get<std::string>(), known);
}

}  // namespace
}  // namespace corvel

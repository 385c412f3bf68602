// The engine as a process: one-shot switches, the banner and the single-instance lock.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <locale.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <regex>

#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/user_folders.h"
#include "support/xvfb.h"
#include "test/eventually.h"
#include "test/files.h"
#include "test/temp_folder.h"

namespace corvel {
namespace {

using test::ChildOptions;
using test::ChildProcess;
using test::CommandResult;
using test::run_command;

class Engine : public ::testing::Test {
 protected:
  test::UserFolders folders;
  ChildOptions options() const {
    ChildOptions o;
    o.env = folders.env();
    o.env["CORVEL_SITE_ORIGIN"] = "https://site.example";
    return o;
  }
  CommandResult run(std::vector<std::string> args) {
    args.insert(args.begin(), CORVEL_HOST_BINARY);
    return run_command(args, options());
  }
  // A long-running engine on `x`, in `ns`, with its temporary files in `tmp`.
  std::unique_ptr<ChildProcess> serve(test::NetNamespace& ns, const test::Xvfb& x,
                                      const test::TempFolder& tmp, bool tray,
                                      const std::map<std::string, std::string>& env = {}) const {
    ChildOptions o = options();
    o.env["DISPLAY"] = x.display();
    o.env["TMPDIR"] = tmp.path().string();
    for (const auto& [name, value] : env) o.env[name] = value;
    o.capture_stdout = true;
    o.capture_stderr = true;
    std::vector<std::string> argv = {CORVEL_HOST_BINARY};
    if (!tray) argv.emplace_back("--no-tray");
    return std::make_unique<ChildProcess>(ns.wrap(argv), o);
  }
  nlohmann::json identity() {
    CommandResult r = run({"--print-identity"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

TEST_F(Engine, IdentityLineIsOneCompactLineInKeyOrder) {
  CommandResult r = run({"--print-identity"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::regex form(
      R"re(\{"autostart":false,"display_id":"([0-9A-Z]{3})-([0-9A-Z]{4})-([0-9A-Z]{4})","host_id":"(\1\2\3)",)re"
      R"re("link":"https://site\.example/connect#\4","password":"[0-9]{8}","recovered":false\}\n)re");
  EXPECT_TRUE(std::regex_match(r.out, form)) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(identity(), nlohmann::json::parse(r.out)) << "the second run reads the same identity";
}

TEST_F(Engine, DamagedFileIsReportedOnce) {
  std::string first = identity()["host_id"];
  test::write_file(folders.config_json(), "{}");
  nlohmann::json recovered = identity();
  EXPECT_TRUE(recovered["recovered"].get<bool>());
  EXPECT_NE(recovered["host_id"], first);
  nlohmann::json next = identity();
  EXPECT_FALSE(next["recovered"].get<bool>());
  EXPECT_EQ(next["host_id"], recovered["host_id"]);
}

TEST_F(Engine, RotationPrintsThePasswordThatIsKept) {
  nlohmann::json before = identity();
  CommandResult r = run({"--rotate-password"});
  ASSERT_EQ(r.exit_code, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex(R"re(\{"password":"([0-9]{8})"\}\n)re"))) << r.out;
  nlohmann::json after = identity();
  EXPECT_EQ(after["password"], m[1].str());
  EXPECT_EQ(after["host_id"], before["host_id"]);
}

TEST_F(Engine, SwitchPrecedenceIsBySwitchNotPosition) {
  struct Case {
    std::vector<std::string> args;
    std::string expected_line;  // regex of the one line
  };
  const std::vector<Case> cases = {
      {{"--autostart-off", "--autostart-on"}, "auto-start enabled: true\n"},
      {{"--print-identity", "--autostart-off"}, "auto-start enabled: false\n"},
      {{"--rotate-password", "--print-identity"}, "\\{\"autostart\":false,.*\n"},
      {{"--console", "--rotate-password"}, "\\{\"password\":\"[0-9]{8}\"\\}\n"},
  };
  for (const Case& c : cases) {
    std::string before = identity()["password"];
    CommandResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.expected_line))) << r.out;
    if (c.args[0] == "--rotate-password" && c.args[1] == "--print-identity") {
      EXPECT_EQ(identity()["password"], before) << "nothing was rotated";
    }
  }
}

TEST_F(Engine, StartWithLoginFollowsTheEntry) {
  std::filesystem::path entry = folders.config_home() / "autostart" / "Corvel.desktop";
  EXPECT_EQ(run({"--autostart-on"}).out, "auto-start enabled: true\n");
  EXPECT_EQ(run({"--autostart-on"}).out, "auto-start enabled: true\n");
  std::string text = test::read_file(entry);
  EXPECT_NE(text.find("Exec=\"" + std::string(CORVEL_HOST_BINARY) + "\" --autostart\n"), std::string::npos)
      << text;
  EXPECT_TRUE(identity()["autostart"].get<bool>());
  std::filesystem::remove(entry);
  EXPECT_FALSE(identity()["autostart"].get<bool>()) << "the entry decides, not the stored field";
  EXPECT_EQ(run({"--autostart-off"}).out, "auto-start enabled: false\n");
  EXPECT_EQ(run({"--autostart-off"}).out, "auto-start enabled: false\n");
}

TEST_F(Engine, NoPrimaryDisplayStopsWithExitCode101) {
  test::NetNamespace ns;
  ChildOptions o = options();
  o.env["DISPLAY"] = ":999999";
  CommandResult r = run_command(ns.wrap({CORVEL_HOST_BINARY, "--no-tray"}), o);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err.rfind("no primary display: cannot open display \":999999\"", 0), 0U) << r.err;
  EXPECT_NE(r.out.find("  ===== Corvel pairing ====="), std::string::npos) << "stopped after the banner";
}

TEST_F(Engine, BannerAndSingleInstance) {
  test::NetNamespace ns;
  test::Xvfb x(ns);  // where the engine, its only client, runs
  test::write_file(folders.config_json(), "{}");  // damaged: the banner says so
  ChildOptions o = options();
  o.env["DISPLAY"] = x.display();
  o.capture_stdout = true;
  o.capture_stderr = true;
  ChildProcess engine(ns.wrap({CORVEL_HOST_BINARY, "--no-tray"}), o);
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    auto line = engine.read_line(10000);
    ASSERT_TRUE(line.has_value()) << "line " << i;
    lines.push_back(*line);
  }
  nlohmann::json id = identity();
  std::string host = id["host_id"];
  std::vector<std::string> expected = {
      "Corvel host starting…",
      "  (config was unreadable — a NEW identity was generated; the old link is dead)",
      "",
      "  ===== Corvel pairing =====",
      "  Open on your phone:  https://site.example/connect#" + host,
      "  Your ID:             " + id["display_id"].get<std::string>(),
      "  Password:            " + id["password"].get<std::string>(),
      "  ==========================",
      "",
      "monitors: 2 detected",
  };
  EXPECT_EQ(lines, expected);

  // A second engine in the same network meets the held port.
  auto start = std::chrono::steady_clock::now();
  CommandResult second = run_command(ns.wrap({CORVEL_HOST_BINARY, "--no-tray"}), options());
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "Corvel Host is already running. You can close this window.\n");
  EXPECT_GE(waited, std::chrono::milliseconds(1400));

  // One-shot switches run beside it.
  CommandResult beside = run_command(ns.wrap({CORVEL_HOST_BINARY, "--print-identity"}), options());
  EXPECT_EQ(beside.exit_code, 0);
  EXPECT_EQ(nlohmann::json::parse(beside.out)["host_id"], host);
  EXPECT_FALSE(engine.wait(100).has_value()) << "the first engine keeps running";
}

TEST_F(Engine, RunningLineReadsTrayWithAndWithoutTheTray) {
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "--no-tray");
    test::NetNamespace ns;
    test::Xvfb x(ns);
    test::TempFolder tmp;
    auto engine = serve(ns, x, tmp, tray);
    std::optional<std::string> line;
    do {
      line = engine->read_line(20000);
      ASSERT_TRUE(line.has_value()) << "no running line";
    } while (line->find("RUNNING") == std::string::npos);
    EXPECT_EQ(*line, "  Corvel Host v0.11.8 is RUNNING (tray).");
  }
}

// The tray's desktop toolkit starts while the other threads run; the process
// locale stays as it was, so the status lines keep their decimal points.
TEST_F(Engine, StatusLinesKeepDecimalPointsUnderAGermanLocale) {
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t{});
  ASSERT_NE(german, locale_t{}) << "the de_DE.UTF-8 locale is missing (scripts/install-deps test makes it)";
  freelocale(german);
  test::NetNamespace ns;
  test::Xvfb x(ns);
  test::TempFolder tmp;
  auto engine = serve(ns, x, tmp, true, {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}});
  // The icon is written once the toolkit has started.
  // The tray waits for the WebRTC stack's preparation, slow on a loaded machine.
  ASSERT_TRUE(test::eventually([&] { return !std::filesystem::is_empty(tmp.path()); },
                               std::chrono::seconds(60), std::chrono::milliseconds(50)))
      << "the tray wrote no icon folder";
  // The first statistics line read now may have been printed before; the
  // second comes two seconds later.
  std::vector<std::string> stats;
  while (stats.size() < 2) {
    auto line = engine->read_line(20000);
    ASSERT_TRUE(line.has_value()) << "no statistics line";
    if (line->rfind("enc: ", 0) == 0) stats.push_back(*line);
  }
  EXPECT_TRUE(
      std::regex_match(stats[1], std::regex(R"re(enc: [0-9]+fps, [0-9]+\.[0-9]ms/frame @ [0-9]+x[0-9]+)re")))
      << stats[1];
}

// A signal from outside ends the engine the way the tray's Quit does: exit
// code 0, the tray's icon folder removed, and no sanitizer report on
// standard error (the sanitizer build checks for leaks at that exit too).
TEST_F(Engine, TerminationSignalsEndItCleanly) {
  struct Case {
    int signal_number;
    bool tray;
  };
  const std::vector<Case> cases = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.tray ? ", tray" : ", --no-tray") +
                   ", round " + std::to_string(round));
      test::NetNamespace ns;
      test::Xvfb x(ns);
      test::TempFolder tmp;
      auto child = serve(ns, x, tmp, c.tray);
      ChildProcess& engine = *child;

      bool started = false;
      while (!started) {
        auto line = engine.read_line(20000);
        ASSERT_TRUE(line.has_value()) << "no \"monitors\" line";
        started = line->rfind("monitors: ", 0) == 0;
      }
      if (c.tray) {
        // The icon is written when the tray is made, after the banner.
        auto is_empty = [&] { return std::filesystem::is_empty(tmp.path()); };
        ASSERT_TRUE(test::eventually([&] { return !is_empty(); }, std::chrono::seconds(20),
                                     std::chrono::milliseconds(50)))
            << "the tray wrote no icon folder";
      }

      engine.kill_now(c.signal_number);
      std::optional<int> code = engine.wait(60000);
      std::string err;
      while (auto line = engine.read_error_line(1000)) err += *line + "\n";
      ASSERT_EQ(code, 0) << err;
      EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
      EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
      EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the icon folder is left behind";
    }
  }
}

}  // namespace
}  // namespace corvel

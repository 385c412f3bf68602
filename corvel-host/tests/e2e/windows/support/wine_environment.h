// One Wine for the whole test program: a private network (with the veth
// pair of the other end-to-end tests), a private X server with a tray host
// on it, and a private prefix with one persistent wineserver started inside
// that network, since wineserver owns Wine's sockets. Made once per program
// run (a new prefix costs tens of seconds) and ended with it, wineserver too.
// Only the tests that use it pay for it: the first suite of WineTest makes
// it, and it ends with that suite (ctest runs one test per program).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "windows_programs.h"
#include "x_tray_host.h"

namespace corvel::wine {

using test::WINDOWS_BIN_VARIABLE;
using test::windows_program;
inline constexpr int WINE_START_MS = 60000;  // Wine is slow; never time-box it tightly

class WineEnvironment {
 public:
  static WineEnvironment& get();

  // Makes it once; a second call does nothing until TearDown.
  void SetUp();
  void TearDown();

  // Why set-up failed; empty when Wine is ready.
  const std::string& error() const { return error_; }
  const std::string& display() const { return xvfb_->display(); }
  const std::filesystem::path& prefix() const { return prefix_; }
  XTrayHost& tray() { return *tray_; }
  // The current user's roaming application-data folder inside the prefix.
  std::filesystem::path roaming_folder() const;

 private:
  std::string error_;
  std::unique_ptr<test::Xvfb> xvfb_;
  std::unique_ptr<XTrayHost> tray_;
  std::filesystem::path prefix_;
  bool wineserver_started_ = false;
  bool set_up_ = false;
};

// How many processes of the program's Wine prefix have `name` in their command line.
std::size_t running_programs(const std::string& name);

// The Windows form of a path of this machine, as Wine shows it (Z:\...).
std::string windows_path(const std::filesystem::path& path);

// Base of the tests that run a Windows program: each fails at once, with a
// clear message, when Wine or the program is missing.
class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { WineEnvironment::get().SetUp(); }
  static void TearDownTestSuite() { WineEnvironment::get().TearDown(); }
  void SetUp() override;
  const std::filesystem::path& engine_exe() const { return engine_exe_; }
  WineEnvironment& wine() const { return WineEnvironment::get(); }

 private:
  std::filesystem::path engine_exe_;
};

}  // namespace corvel::wine

// The engine program under test with everything it talks to: a private
// Xvfb, a private PulseAudio, the test signaling service, and browser viewers
// that join through the service. One of these serves a whole test fixture.
// Call test::enter_test_network() before making one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_viewers.h"
#include "signaling_service.h"
#include "stun_responder.h"
#include "test/temp_folder.h"
#include "viewer_join.h"
#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/turn_server.h"
#include "support/user_folders.h"
#include "support/xvfb.h"

namespace corvel::e2e {

struct EngineSessionOptions {
  bool two_monitors = true;
  int screen_width = 3200;
  int screen_height = 1080;
  bool with_pulse = true;
  // A TURN server on loopback whose credentials the service hands out.
  bool with_turn = false;
  // A STUN responder at the engine's STUN address, as on a real network;
  // without one, gathering (and so every offer) waits some 24 s for the
  // STUN requests to time out.
  bool with_stun = true;
  // Run before the engine's path, e.g. {"prlimit", "--nofile=1024:1024"} or {"wine"}; it must exec
  // the engine. Its one-shot runs go through it too.
  std::vector<std::string> launcher;
  // The engine program; empty: the one of this build.
  std::string engine_path;
  // Added to the engine's environment (its one-shot runs too), e.g. a Wine prefix.
  std::map<std::string, std::string> engine_env;
  // Run once the X server is up, before the engine's first run, with its
  // display (e.g. to start a Wine server whose windows go there); a
  // non-empty result is why it failed.
  std::function<std::string(const std::string& display)> before_engine;
};

class EngineSession {
 public:
  explicit EngineSession(const EngineSessionOptions& options = {});
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  const std::string& display() const { return xvfb_->display(); }
  const std::string& password() const { return password_; }
  const std::string& host_id() const { return host_id_; }
  SignalingService& service() { return *service_; }
  pid_t engine_pid() const { return engine_->pid(); }
  BrowserViewers& browsers() { return *browsers_; }
  test::PulseServer* pulse() { return pulse_.get(); }
  std::string error() const;  // why start-up or the last connect failed

  // Loads the page of viewer `id` (in browser `browser`), joins it through the
  // service and waits until the page has "auth ok"; false with error() on
  // failure. The times of the steps are noted for first-picture figures.
  // `ice`, when given, is the page's ICE configuration (see viewer.js).
  bool connect(const std::string& id, const std::string& browser = "main",
               const nlohmann::json& ice = nullptr);
  // The TURN service's credential as a page's ICE configuration, relayed
  // candidates only; null without a TURN server.
  nlohmann::json relay_only_ice() const;
  test::TurnServer* turn() { return turn_.get(); }
  std::chrono::system_clock::time_point joined_at() const { return times_.joined; }
  const ConnectTimes& connect_times() const { return times_; }

  // Engine output: the number of lines so far, and a wait for a line that
  // contains `needle` at or after line `from`.
  std::size_t line_count() const;
  // When the first line at or after `from` that contains `needle` was read; none if there is none yet.
  std::optional<std::chrono::system_clock::time_point> line_time(const std::string& needle,
                                                                 std::size_t from) const;
  std::optional<std::string> wait_line(const std::string& needle, std::size_t from,
                                       std::chrono::milliseconds timeout) const;
  std::string output() const;  // everything the engine printed

 private:
  void read_engine();

  std::unique_ptr<test::UserFolders> folders_;
  std::unique_ptr<test::TempFolder> dir_;
  std::unique_ptr<test::Xvfb> xvfb_;
  std::unique_ptr<test::PulseServer> pulse_;
  std::unique_ptr<test::TurnServer> turn_;
  std::unique_ptr<StunResponder> stun_;
  TurnReply turn_reply_;
  std::unique_ptr<SignalingService> service_;
  std::unique_ptr<test::ChildProcess> engine_;
  std::unique_ptr<BrowserViewers> browsers_;
  std::string host_id_;
  std::string password_;
  std::string error_;
  ConnectTimes times_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::system_clock::time_point> line_times_;  // when each line was read
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace corvel::e2e

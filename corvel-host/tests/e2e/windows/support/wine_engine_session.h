// The Windows engine (corvel-host.exe) under a private Wine prefix, served by
// the end-to-end harness: private Xvfb and PulseAudio, the test signaling
// service, a STUN responder and a Chromium viewer. Wine's server starts once
// the X server is up, inside the test network (call
// test::enter_test_network() first).
#pragma once

#include <memory>
#include <string>

#include "engine_session.h"
#include "wine_prefix.h"

namespace corvel::test {

class WineEngineSession {
 public:
  WineEngineSession();
  ~WineEngineSession();
  WineEngineSession(const WineEngineSession&) = delete;
  WineEngineSession& operator=(const WineEngineSession&) = delete;

  // Why the set-up failed (a missing program included); empty when it is up.
  std::string error() const;
  e2e::EngineSession& engine() { return *session_; }
  WinePrefix& prefix() { return prefix_; }
  // Ends the engine and Wine; gives what of the prefix still ran after that.
  std::vector<std::string> end();

 private:
  std::string missing_;
  WinePrefix prefix_;
  std::unique_ptr<e2e::EngineSession> session_;
};

}  // namespace corvel::test

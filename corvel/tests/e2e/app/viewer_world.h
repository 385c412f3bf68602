// What the shell's viewer tests share: the test network (entered once per
// process), a private desktop and user folders, and the test signaling
// service and a STUN server, with the environment pointing the engine at them.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "signaling_service.h"
#include "stun_responder.h"
#include "support/test_network.h"
#include "support/xvfb.h"
#include "test/temp_folder.h"

namespace corvel::shell::test {

inline e2e::ServiceOptions without_turn() {
  e2e::ServiceOptions options;
  options.answer_turn_cred = false;
  return options;
}

// Enters the test network: the whole test, engine and browser included, runs there.
struct InTestNetwork {
  InTestNetwork() { corvel::test::enter_test_network(); }
};

struct ViewerWorld {
  ViewerWorld() : service(folders(folder) / "service", without_turn()) {
    setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    setenv("HOME", (folder.path() / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
    setenv("DISPLAY", desktop.display().c_str(), 1);
    setenv("CORVEL_SIGNALING_URL", service.url().c_str(), 1);
    setenv("CORVEL_EXTRA_CA_FILE", service.ca_file().c_str(), 1);
    setenv("CORVEL_STUN_SERVER_URL", e2e::TEST_STUN_URL, 1);
  }

  // Makes the user folders under `at`; answers its path.
  static std::filesystem::path folders(const corvel::test::TempFolder& at) {
    for (const char* sub : {"config", "data", "home", "runtime", "service"}) {
      std::filesystem::create_directories(at.path() / sub);
    }
    std::filesystem::permissions(at.path() / "runtime", std::filesystem::perms::owner_all);
    return at.path();
  }

  std::filesystem::path log_path() const { return folder.path() / "config" / "Corvel" / "engine.log"; }

  InTestNetwork network;  // first: everything below is made inside it
  // Answers the engine's STUN requests, as on a real network, so that
  // gathering does not wait for them to time out.
  e2e::StunResponder stun;
  corvel::test::TempFolder folder;
  Xvfb desktop;
  e2e::SignalingService service;
};

}  // namespace corvel::shell::test

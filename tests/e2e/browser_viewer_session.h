// One real viewer session through the test signaling service: headless
// Chromium or Firefox (the browser harness) joins the host registered there,
// proves the password and reports what the host sends on "ctrl" until the
// page closes its connection.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "signaling_service.h"

namespace corvel::e2e {

struct ViewerSession {
  std::vector<std::string> ctrl;  // the host's "ctrl" messages, in order
  bool closed_by_page = false;
  std::string error;  // what went wrong; empty when nothing did
};

// The browser harness's folder, as the build names it.
std::filesystem::path browser_harness();
// Whether its npm packages are there (scripts/install-deps test installs them).
bool browser_harness_installed();

// Waits for the host's "register", joins as a viewer, relays the offer to
// the browser ("chromium" or "firefox") and its answer and candidates back,
// and reads the harness until the page has closed its connection or `limit`
// has passed. `work_dir` holds the offer file. The browser is ended before
// this returns.
ViewerSession run_browser_viewer(SignalingService& service, const std::string& host_id,
                                 const std::string& password, const std::filesystem::path& work_dir,
                                 std::chrono::seconds limit, const std::string& browser = "chromium");

}  // namespace corvel::e2e

#include "browser_viewer_session.h"

#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/child_process.h"
#include "viewer_join.h"

namespace corvel::e2e {

using nlohmann::json;

std::filesystem::path browser_harness() { return CORVEL_BROWSER_HARNESS; }

bool browser_harness_installed() {
  return std::filesystem::exists(browser_harness() / "node_modules/playwright-core") &&
         std::filesystem::exists(browser_harness() / "node_modules/puppeteer-core");
}

namespace {

bool wait_for_register(SignalingService& service, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    auto text = service.next_host_text(std::chrono::milliseconds(500));
    if (text && json::parse(*text, nullptr, false).value("type", "") == "register") return true;
  }
  return false;
}

std::optional<std::string> wait_for_offer(SignalingService& service,
                                          std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    auto frame = service.next_viewer_frame(std::chrono::milliseconds(500));
    if (!frame) continue;
    json msg = json::parse(*frame, nullptr, false);
    if (msg.value("type", "") == "signal" && msg["data"].value("kind", "") == "offer") {
      return msg["data"]["sdp"].get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

ViewerSession run_browser_viewer(SignalingService& service, const std::string& host_id,
                                 const std::string& password, const std::filesystem::path& work_dir,
                                 std::chrono::seconds limit, const std::string& browser) {
  ViewerSession session;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!browser_harness_installed()) {
    session.error = "the browser harness's npm packages are missing (scripts/install-deps test)";
    return session;
  }
  // The browser starts before the join, so its start-up, slow on a busy
  // machine, does not count against the host's wait for the answer.
  const auto offer_file = work_dir / "offer.sdp";
  std::filesystem::remove(offer_file);
  test::ChildOptions options;
  options.capture_stdout = true;
  test::ChildProcess viewer(
      {"node", (browser_harness() / "browser_viewer.mjs").string(), offer_file.string(), password, browser},
      options);
  const auto end_viewer = [&viewer] {
    viewer.kill_now(SIGTERM);
    (void)viewer.wait(10000);
  };
  bool ready = false;
  while (!ready && session.error.empty() && std::chrono::steady_clock::now() < deadline) {
    auto line = viewer.read_line(500);
    if (!line) continue;
    json msg = json::parse(*line, nullptr, false);
    if (msg.contains("error")) session.error = msg["error"];
    ready = msg.value("ready", false);
  }
  if (!ready) {
    if (session.error.empty()) session.error = "the browser never started";
    end_viewer();
    return session;
  }
  // The service pairs the viewer once it has the host's "register".
  if (!wait_for_register(service, deadline)) {
    session.error = "the host never registered";
    end_viewer();
    return session;
  }
  service.viewer_join(host_id);
  std::optional<std::string> offer = wait_for_offer(service, deadline);
  if (!offer) {
    session.error = "the host sent no offer";
    end_viewer();
    return session;
  }
  // Written whole, then renamed: the harness reads the file once it exists.
  const auto partial = work_dir / "offer.sdp.part";
  std::ofstream(partial) << *offer;
  std::filesystem::rename(partial, offer_file);

  while (!session.closed_by_page && session.error.empty() && std::chrono::steady_clock::now() < deadline) {
    auto line = viewer.read_line(500);
    if (!line) continue;
    json msg = json::parse(*line, nullptr, false);
    if (msg.contains("error")) session.error = msg["error"];
    if (msg.contains("answer")) service.viewer_send(answer_signal(msg["answer"]));
    if (msg.contains("candidate")) service.viewer_send(ice_signal(msg));
    if (msg.value("label", "") == "ctrl") session.ctrl.push_back(msg["message"]);
    if (msg.contains("closed")) session.closed_by_page = true;
  }
  if (!session.closed_by_page && session.error.empty())
    session.error = "the page never closed its connection";
  end_viewer();
  return session;
}

}  // namespace corvel::e2e

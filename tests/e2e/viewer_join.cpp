#include "viewer_join.h"

#include <chrono>
#include <optional>

namespace corvel::e2e {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string answer_signal(const json& sdp) {
  return json{{"type", "signal"}, {"data", {{"kind", "answer"}, {"sdp", sdp}}}}.dump();
}

std::string ice_signal(const json& candidate) {
  return json{{"type", "signal"},
              {"data",
               {{"kind", "ice"},
                {"candidate", candidate["candidate"]},
                {"sdpMid", candidate.value("sdpMid", "")},
                {"sdpMLineIndex", candidate.value("sdpMLineIndex", 0)}}}}
      .dump();
}

std::string join_viewer(SignalingService& service, BrowserViewers& browsers, const std::string& host_id,
                        const std::string& password, const std::string& id, const std::string& browser,
                        const json& ice, ConnectTimes* times) {
  ConnectTimes seen;
  const json loaded = browsers.call({{"op", "load"}, {"id", id}, {"browser", browser}}, 60s);
  if (!loaded.value("ok", false)) return "load: " + loaded.dump();
  seen.joined = std::chrono::system_clock::now();
  service.viewer_join(host_id);
  std::optional<std::string> offer;
  const auto offer_deadline = std::chrono::steady_clock::now() + 30s;
  while (!offer && std::chrono::steady_clock::now() < offer_deadline) {
    auto frame = service.next_viewer_frame(1000ms);
    if (!frame) continue;
    json msg = json::parse(*frame, nullptr, false);
    if (msg.value("type", "") != "signal") continue;
    const std::string kind = msg["data"].value("kind", "");
    if (kind == "ice" && seen.first_candidate == ConnectTimes::TimePoint{})
      seen.first_candidate = std::chrono::system_clock::now();
    if (kind == "offer") {
      seen.offer = std::chrono::system_clock::now();
      offer = msg["data"]["sdp"].get<std::string>();
    }
  }
  if (times) *times = seen;
  if (!offer) return "no offer";
  json open = {{"op", "open"}, {"id", id}, {"browser", browser}, {"offer", *offer}, {"password", password}};
  if (!ice.is_null()) open["ice"] = ice;
  json opened = browsers.call(open, 60s);
  if (!opened.value("ok", false)) return "open: " + opened.dump();
  service.viewer_send(answer_signal(opened["answer"]));
  if (times) times->answer_sent = std::chrono::system_clock::now();
  // Candidates are relayed until the page has proved the password.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    for (const json& c : browsers.take_events(id, "candidate")) {
      service.viewer_send(ice_signal(c));
    }
    auto ctrl = browsers.next_event(id, "ctrl", 100ms);
    if (ctrl && ctrl->value("text", "") == "auth ok\n") return "";
    if (ctrl) return "ctrl said " + ctrl->dump();
  }
  return "no \"auth ok\"";
}

}  // namespace corvel::e2e

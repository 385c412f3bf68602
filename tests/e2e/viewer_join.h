// One browser viewer joined to a host registered at the test signaling
// service: the offer relayed to the page, its answer and candidates back,
// until the page has "auth ok".
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "browser_viewers.h"
#include "signaling_service.h"

namespace corvel::e2e {

// When the steps of a join happened, as the test side saw them.
struct ConnectTimes {
  using TimePoint = std::chrono::system_clock::time_point;
  TimePoint joined{};  // "viewer-joined" handed to the service
  TimePoint first_candidate{};  // the host's first trickled candidate reached the viewer side
  TimePoint offer{};  // the host's offer reached the viewer side
  TimePoint answer_sent{};  // the page's answer handed to the service
};

// The viewer's answer and its candidates as the service relays them to the host.
std::string answer_signal(const nlohmann::json& sdp);
std::string ice_signal(const nlohmann::json& candidate);

// Joins viewer `id` (in browser `browser`, with the page's ICE configuration
// `ice` when given) to `host_id`, its page loaded first as a real viewer's
// is; empty on success, else what went wrong. `times` gets the steps' times.
std::string join_viewer(SignalingService& service, BrowserViewers& browsers, const std::string& host_id,
                        const std::string& password, const std::string& id,
                        const std::string& browser = "main", const nlohmann::json& ice = nullptr,
                        ConnectTimes* times = nullptr);

}  // namespace corvel::e2e

// One browser viewer joined to a host registered at the test signaling
// service: the offer relayed to the page, its answer and candidates back,
// until the page has "auth ok".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "browser_viewers.h"
#include "signaling_service.h"

namespace corvel::e2e {

// The viewer's answer and its candidates as the service relays them to the host.
std::string answer_signal(const nlohmann::json& sdp);
std::string ice_signal(const nlohmann::json& candidate);

// Joins viewer `id` (in browser `browser`, with the page's ICE configuration
// `ice` when given) to `host_id`; empty on success, else what went wrong.
std::string join_viewer(SignalingService& service, BrowserViewers& browsers, const std::string& host_id,
                        const std::string& password, const std::string& id, const std::string& browser = "main",
                        const nlohmann::json& ice = nullptr);

}  // namespace corvel::e2e

// The JSON messages exchanged with the signaling service and the lines the
// signaling side prints, each built in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "handover/signal_outbox.h"
#include "viewer/signaling/turn_credential.h"

namespace corvel {

// Messages from the host: compact JSON, members in byte order of their keys.
std::string register_message(std::string_view host_id, std::string_view reg_token);
std::string turn_cred_request_message();
std::string offer_message(std::string_view sdp);
std::string local_candidate_message(std::string_view candidate);

// A candidate as the viewer sends it (trickled, or in an answer's list).
struct RemoteCandidate {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
};
// None when `object` is not an object with a string "candidate".
std::optional<RemoteCandidate> parse_remote_candidate(const nlohmann::json& object);

// The credential of a "turn-cred" reply; none unless URLs, user name and
// credential are all non-empty.
std::optional<TurnCredential> parse_turn_cred_reply(const nlohmann::json& message);

// The string members of an array, in order; other members are skipped.
std::vector<std::string> collect_json_strings(const nlohmann::json& array);
// The lines of an SDP text (CR before LF removed) that contain "candidate:".
std::vector<std::string> candidate_lines(std::string_view sdp);
// The word after " typ " ("host", "srflx", ...), or "?".
std::string candidate_type_word(std::string_view candidate);

// Called by a peer connection for each gathered local candidate (its text,
// "candidate:" followed by the attribute value), and with none when
// gathering has ended. Prints its line and queues the message; a closed
// outbox drops it.
void trickle_local_candidate(std::optional<std::string> candidate, const SignalOutboxHandle& outbox);

// Lines.
std::string registered_line(std::string_view display_id);
std::string silence_line();
std::string reconnect_line(std::string_view error);
std::string viewer_joined_line();
std::string gathering_complete_line();
std::string local_candidate_line(std::string_view candidate);
std::string remote_candidate_line(std::string_view candidate);
std::string answer_candidates_line(const std::vector<std::string>& lines);
std::string answer_applied_line();
std::string answer_bundled_line(std::size_t count);
std::string turn_cred_line(const std::vector<std::string>& urls);
// `what` ("answer", "ICE candidate") could not be applied to its connection.
std::string viewer_message_refused_line(std::string_view what, std::string_view error);

}  // namespace corvel

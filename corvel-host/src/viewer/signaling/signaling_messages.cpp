#include "viewer/signaling/signaling_messages.h"

#include <cstdio>

#include "common/escape.h"
#include "core/output.h"

namespace corvel {
namespace {

using nlohmann::json;

// SDP and candidate texts come from the WebRTC stack; a stray invalid byte
// must not throw while the message is written.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string register_message(std::string_view host_id, std::string_view reg_token) {
  return dump(json{{"type", "register"}, {"code", host_id}, {"token", reg_token}});
}

std::string turn_cred_request_message() { return dump(json{{"type", "turn-cred"}}); }

std::string offer_message(std::string_view sdp) {
  return dump(json{{"type", "signal"}, {"data", {{"kind", "offer"}, {"sdp", sdp}}}});
}

std::string local_candidate_message(std::string_view candidate) {
  return dump(
      json{{"type", "signal"},
           {"data", {{"kind", "ice"}, {"candidate", candidate}, {"sdpMid", ""}, {"sdpMLineIndex", 0}}}});
}

std::optional<RemoteCandidate> parse_remote_candidate(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto text = object.find("candidate");
  if (text == object.end() || !text->is_string()) return std::nullopt;
  RemoteCandidate out{.candidate = text->get<std::string>(), .sdp_mid = {}, .sdp_mline_index = {}};
  if (auto mid = object.find("sdpMid"); mid != object.end() && mid->is_string()) {
    out.sdp_mid = mid->get<std::string>();
  }
  if (auto index = object.find("sdpMLineIndex"); index != object.end()) {
    if (index->is_number_unsigned()) {
      out.sdp_mline_index = static_cast<std::uint16_t>(index->get<std::uint64_t>() & 0xFFFFU);
    } else if (index->is_number_integer() && index->get<std::int64_t>() >= 0) {
      out.sdp_mline_index = static_cast<std::uint16_t>(index->get<std::int64_t>() & 0xFFFF);
    }
  }
  return out;
}

std::optional<TurnCredential> parse_turn_cred_reply(const json& message) {
  auto text_member = [&](const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!message.is_object()) return std::nullopt;
  TurnCredential cred;
  if (auto urls = message.find("urls"); urls != message.end() && urls->is_array()) {
    cred.urls = collect_json_strings(*urls);
  }
  cred.username = text_member("username");
  cred.credential = text_member("credential");
  if (cred.urls.empty() || cred.username.empty() || cred.credential.empty()) return std::nullopt;
  return cred;
}

std::vector<std::string> collect_json_strings(const json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& member : array) {
    if (member.is_string()) out.push_back(member.get<std::string>());
  }
  return out;
}

std::vector<std::string> candidate_lines(std::string_view sdp) {
  std::vector<std::string> out;
  while (!sdp.empty()) {
    auto end = sdp.find('\n');
    std::string_view line = sdp.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("candidate:") != std::string_view::npos) out.emplace_back(line);
    if (end == std::string_view::npos) break;
    sdp.remove_prefix(end + 1);
  }
  return out;
}

std::string candidate_type_word(std::string_view candidate) {
  constexpr std::string_view MARK = " typ ";
  auto at = candidate.find(MARK);
  if (at == std::string_view::npos) return "?";
  auto word = candidate.substr(at + MARK.size());
  return std::string(word.substr(0, word.find(' ')));
}

void trickle_local_candidate(std::optional<std::string> candidate, const SignalOutboxHandle& outbox) {
  if (!candidate) return;
  print_line(local_candidate_line(*candidate));
  if (outbox) outbox->push_text(local_candidate_message(*candidate));
}

std::string registered_line(std::string_view display_id) {
  return "webrtc: registered as '" + std::string(display_id) + "', waiting for a viewer…";
}
std::string silence_line() { return "webrtc: signaling silent >40s — assuming dead link, reconnecting"; }
std::string reconnect_line(std::string_view error) {
  return "webrtc: " + std::string(error) + "; reconnecting in 3s";
}
std::string viewer_joined_line() { return "webrtc: viewer joined — creating offer"; }
std::string gathering_complete_line() { return "webrtc: ICE gathering complete — sending full offer"; }
std::string local_candidate_line(std::string_view candidate) {
  return "webrtc: local ICE candidate (" + candidate_type_word(candidate) + ")";
}
std::string remote_candidate_line(std::string_view candidate) {
  return "webrtc: remote ICE candidate (" + candidate_type_word(candidate) + ")";
}
std::string answer_candidates_line(const std::vector<std::string>& lines) {
  std::string list;
  for (const auto& line : lines) {
    if (!list.empty()) list += ", ";
    list += quoted_text(line);
  }
  return "webrtc: answer SDP has " + std::to_string(lines.size()) + " in-line candidates: [" + list + "]";
}
std::string answer_applied_line() { return "webrtc: answer applied — ICE checks starting"; }
std::string answer_bundled_line(std::size_t count) {
  return "webrtc: answer bundled " + std::to_string(count) + " candidate(s)";
}
std::string turn_cred_line(const std::vector<std::string>& urls) {
  std::string joined;
  for (const auto& url : urls) {
    if (!joined.empty()) joined += ",";
    joined += url;
  }
  return "webrtc: ephemeral TURN cred received (" + joined + ")";
}

std::string viewer_message_refused_line(std::string_view what, std::string_view error) {
  return "webrtc: viewer " + std::string(what) + " not applied (" + std::string(error) +
         ") — closing its connection";
}

}  // namespace corvel

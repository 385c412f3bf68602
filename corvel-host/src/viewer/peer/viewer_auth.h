// The viewer's password proof: HMAC-SHA256 of the offer's DTLS fingerprint.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace corvel {

inline constexpr std::uint8_t MAX_AUTH_ATTEMPTS = 5;
inline constexpr std::uint32_t AUTH_WAIT_POLLS = 600;
inline constexpr std::chrono::milliseconds AUTH_WAIT_POLL_INTERVAL{10};

inline constexpr std::string_view AUTH_PREFIX = "auth ";
inline constexpr std::string_view AUTH_OK_REPLY = "auth ok\n";
inline constexpr std::string_view AUTH_BAD_REPLY = "auth bad\n";
inline constexpr std::string_view AUTH_WAIT_REPLY = "auth wait\n";

// The process-wide login lockout, passed in so tests can use their own.
struct AuthGateOps {
  std::function<bool()> is_locked;
  std::function<void()> record_failure;
  // Counts a wrong answer process-wide; true when that recorded a failure.
  std::function<bool()> count_wrong_answer;
  std::function<void()> reset;
};

// The fingerprint value of the first "a=fingerprint:" line; empty without one.
std::string sdp_fingerprint(std::string_view sdp);

std::string encode_hex_lower(std::span<const std::uint8_t> bytes);

// encode_hex_lower(HMAC-SHA256(key, message)).
std::string expected_auth_answer(std::string_view key, std::string_view message);

// True only for a non-empty answer equal to `expected`; equal lengths are
// compared without an early exit.
bool auth_answer_matches(std::string_view given, std::string_view expected);

std::string authenticated_line();
std::string auth_rejected_line(unsigned attempt);

}  // namespace corvel

#include "viewer/peer/viewer_auth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "common/trim.h"
#include "common/utf8.h"
#include "core/thread_stop.h"

namespace corvel {

std::string sdp_fingerprint(std::string_view sdp) {
  constexpr std::string_view KEY = "a=fingerprint:";
  std::size_t pos = 0;
  while (pos <= sdp.size()) {
    std::size_t end = sdp.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = sdp.size();
    std::string_view line = sdp.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines come from the stack's own description; invalid bytes are not trimmed.
    const bool valid = is_valid_utf8(line);
    const std::string_view trimmed = valid ? trim_unicode_space(line) : line;
    if (trimmed.size() >= KEY.size() && trimmed.substr(0, KEY.size()) == KEY) {
      const std::string_view value = trimmed.substr(KEY.size());
      return std::string(valid ? trim_unicode_space(value) : value);
    }
    if (last) break;
    pos = end + 1;
  }
  return {};
}

std::string encode_hex_lower(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0x0F]);
  }
  return out;
}

std::string expected_auth_answer(std::string_view key, std::string_view message) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
           &length) == nullptr)
    stop_thread("HMAC-SHA256 failed");
  return encode_hex_lower(std::span<const std::uint8_t>(digest.data(), length));
}

bool auth_answer_matches(std::string_view given, std::string_view expected) {
  if (given.empty() || given.size() != expected.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference |=
        static_cast<unsigned>(static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]));
  return difference == 0;
}

std::string authenticated_line() { return "webrtc: viewer authenticated"; }
std::string auth_rejected_line(unsigned attempt) {
  return "webrtc: auth rejected (attempt " + std::to_string(attempt) + ")";
}

}  // namespace corvel

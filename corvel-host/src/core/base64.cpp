#include "core/base64.h"

namespace corvel {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool skipped(char c) { return c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<int> values;
  values.reserve(text.size());
  for (char c : text) {
    if (skipped(c)) continue;
    int v = sextet(c);
    if (v < 0) return std::nullopt;
    values.push_back(v);
  }
  if (values.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(values.size() / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    std::uint32_t v =
        (static_cast<std::uint32_t>(values[i]) << 18) | (static_cast<std::uint32_t>(values[i + 1]) << 12) |
        (static_cast<std::uint32_t>(values[i + 2]) << 6) | static_cast<std::uint32_t>(values[i + 3]);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  std::size_t rest = values.size() - i;
  if (rest >= 2) {
    std::uint32_t v =
        (static_cast<std::uint32_t>(values[i]) << 18) | (static_cast<std::uint32_t>(values[i + 1]) << 12);
    if (rest == 3) v |= static_cast<std::uint32_t>(values[i + 2]) << 6;
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (rest == 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

}  // namespace corvel

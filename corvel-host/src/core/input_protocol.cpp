#include "core/input_protocol.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/trim.h"
#include "common/utf8.h"

namespace corvel {
namespace {

constexpr std::int64_t NUMBER_MIN = -2'147'483'648LL;
constexpr std::int64_t NUMBER_MAX = 2'147'483'647LL;

// An optional single sign, then ASCII digits only, within 32 signed bits.
std::optional<std::int32_t> parse_number(std::u32string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == U'+' || text.front() == U'-')) {
    negative = text.front() == U'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char32_t c : text) {
    if (c < U'0' || c > U'9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::int64_t>(c - U'0');
    if (magnitude > NUMBER_MAX + 1) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < NUMBER_MIN || value > NUMBER_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::vector<std::u32string_view> split_at_spaces(std::u32string_view text) {
  std::vector<std::u32string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_unicode_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_unicode_space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

std::optional<std::pair<std::int32_t, std::int32_t>> parse_pair(std::u32string_view rest) {
  const auto tokens = split_at_spaces(rest);
  if (tokens.size() < 2) return std::nullopt;
  const auto first = parse_number(tokens[0]);
  const auto second = parse_number(tokens[1]);
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace

std::optional<InputEvent> parse_input_line(std::string_view line) {
  const auto decoded = decode_utf8(line);
  if (!decoded) return std::nullopt;
  const std::u32string_view stripped = trim_unicode_space(*decoded);

  const std::size_t space = stripped.find(U' ');
  const std::u32string_view command = stripped.substr(0, space);
  const std::u32string_view rest =
      space == std::u32string_view::npos ? std::u32string_view{} : stripped.substr(space + 1);

  if (command == U"mr" || command == U"ma") {
    const auto pair = parse_pair(rest);
    if (!pair) return std::nullopt;
    if (command == U"mr") return MoveRel{pair->first, pair->second};
    return MoveAbs{pair->first, pair->second};
  }
  if (command == U"cl") return ClickLeft{};
  if (command == U"cr") return ClickRight{};
  if (command == U"ld") return LeftDown{};
  if (command == U"lu") return LeftUp{};
  if (command == U"s") {
    const auto amount = parse_number(trim_unicode_space(rest));
    if (!amount) return std::nullopt;
    return Scroll{*amount};
  }
  if (command == U"t") return Text{encode_utf8(rest)};
  if (command == U"k") return Key{encode_utf8(trim_unicode_space(rest))};
  if (command == U"kc") return KeyCombo{encode_utf8(trim_unicode_space(rest))};
  return std::nullopt;
}

}  // namespace corvel

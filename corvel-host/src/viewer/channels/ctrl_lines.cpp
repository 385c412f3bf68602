#include "viewer/channels/ctrl_lines.h"

#include <algorithm>

#include "common/trim.h"
#include "viewer/channels/line_buffer.h"
#include "viewer/peer/viewer_auth.h"

namespace corvel {

std::vector<std::string> take_ctrl_lines(std::string& buffer, std::string_view message) {
  return take_buffered_lines(buffer, message, CTRL_BUFFER_LIMIT);
}

std::optional<std::uint64_t> parse_display_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

CtrlLine classify_ctrl_line(std::string_view raw) {
  const std::string_view line = trim_unicode_space(raw);
  if (line.starts_with(AUTH_PREFIX))
    return CtrlAuth{std::string(trim_unicode_space(line.substr(AUTH_PREFIX.size())))};
  if (line == "pli") return CtrlCommand::Pli;
  if (line == "snd on") return CtrlCommand::SoundOn;
  if (line == "snd off") return CtrlCommand::SoundOff;
  if (line == "mode wc") return CtrlCommand::ModeWebcodecs;
  if (line == "mode jpeg") return CtrlCommand::ModeJpeg;
  constexpr std::string_view MON = "mon ";
  if (line.starts_with(MON)) {
    if (auto n = parse_display_number(trim_unicode_space(line.substr(MON.size())))) return CtrlMon{*n};
  }
  if (line.empty()) return CtrlEmpty{};
  return CtrlInput{std::string(line)};
}

std::size_t clamp_display(std::uint64_t requested, std::uint32_t display_count) {
  const std::uint64_t last = std::max<std::uint32_t>(display_count, 1) - 1;
  return static_cast<std::size_t>(std::min(requested, last));
}

std::string dim_report(std::uint32_t width, std::uint32_t height) {
  return "dim " + std::to_string(width) + " " + std::to_string(height);
}
std::string mons_report(std::uint32_t display_count) { return "mons " + std::to_string(display_count); }
std::string cur_report(std::uint64_t pos) {
  return "cur " + std::to_string(static_cast<std::uint32_t>(pos >> 32)) + " " +
         std::to_string(static_cast<std::uint32_t>(pos & 0xFFFFFFFFU));
}

}  // namespace corvel

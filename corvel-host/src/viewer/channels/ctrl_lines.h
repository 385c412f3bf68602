// The "ctrl" channel's text: line buffering, line meaning, and the reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvel {

inline constexpr std::size_t CTRL_BUFFER_LIMIT = 524'288;

// Appends one message's bytes to `buffer` and takes out its complete lines
// (line ends removed). Invalid UTF-8 is dropped whole; a buffer grown past
// the limit is emptied, the message's lines with it.
std::vector<std::string> take_ctrl_lines(std::string& buffer, std::string_view message);

enum class CtrlCommand { Pli, SoundOn, SoundOff, ModeWebcodecs, ModeJpeg };

struct CtrlAuth {
  std::string answer;  // trimmed
};
struct CtrlMon {
  std::uint64_t display = 0;
};
struct CtrlEmpty {};
struct CtrlInput {
  std::string line;  // trimmed
};
using CtrlLine = std::variant<CtrlAuth, CtrlCommand, CtrlMon, CtrlEmpty, CtrlInput>;

// The meaning of one line (trimmed here).
CtrlLine classify_ctrl_line(std::string_view line);

// The number of "mon " + n: optional "+", digits, fitting 64 bits.
std::optional<std::uint64_t> parse_display_number(std::string_view text);

std::size_t clamp_display(std::uint64_t requested, std::uint32_t display_count);

std::string dim_report(std::uint32_t width, std::uint32_t height);
std::string mons_report(std::uint32_t display_count);
std::string cur_report(std::uint64_t cursor_pixel_pos);

}  // namespace corvel

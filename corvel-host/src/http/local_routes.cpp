#include "http/local_routes.h"

#include <charconv>
#include <system_error>

#include "common/utf8.h"
#include "core/input_protocol.h"

namespace corvel {
namespace {

constexpr std::string_view NOT_FOUND_BODY = "Not found";
constexpr std::string_view INPUT_ANSWER = "ok";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

LocalRoute route_for(std::string_view target, std::string_view token, std::string_view dev_code) {
  if (target.find(token) == std::string_view::npos) return LocalRoute::NotFound;
  if (starts_with(target, "/rtc") || (starts_with(target, "/") && starts_with(target.substr(1), dev_code))) {
    return LocalRoute::RtcPage;
  }
  if (starts_with(target, "/frame.jpg")) return LocalRoute::Frame;
  if (starts_with(target, "/cursor")) return LocalRoute::Cursor;
  if (starts_with(target, "/input")) return LocalRoute::Input;
  return LocalRoute::ViewerPage;
}

std::string float_text(float value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  return std::string(text, end);
}

std::string cursor_text(CursorNorm cursor) { return float_text(cursor.x) + " " + float_text(cursor.y); }

std::vector<std::string_view> input_body_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  if (!is_valid_utf8(body)) return lines;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return lines;
}

void apply_input_body(std::string_view body, const InputSender& input_tx) {
  for (std::string_view line : input_body_lines(body)) {
    if (auto event = parse_input_line(line)) input_tx.send(std::move(*event));
  }
}

LocalAnswer answer_for(LocalRoute route, const LocalServerContext& context) {
  switch (route) {
    case LocalRoute::NotFound: return {404, TEXT_TYPE, bytes_of(NOT_FOUND_BODY)};
    case LocalRoute::RtcPage: return {200, HTML_TYPE, bytes_of(context.rtc_page)};
    case LocalRoute::Frame: return {200, JPEG_TYPE, context.jpeg_latest->copy()};
    case LocalRoute::Cursor: return {200, TEXT_TYPE, bytes_of(cursor_text(context.cursor_norm->copy()))};
    case LocalRoute::Input: return answer_input({}, context);
    case LocalRoute::ViewerPage: break;
  }
  return {200, HTML_TYPE, bytes_of(context.viewer_page)};
}

LocalAnswer answer_input(std::string_view body, const LocalServerContext& context) {
  apply_input_body(body, context.input_tx);
  return {200, TEXT_TYPE, bytes_of(INPUT_ANSWER)};
}

}  // namespace corvel

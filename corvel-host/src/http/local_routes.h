// What the local HTTP server answers: the route table over the raw request
// target, the cursor text and the "/input" body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_channel.h"
#include "core/shared_state.h"
#include "handover/encoded_video.h"
#include "handover/locked.h"

namespace corvel {

inline constexpr std::uint16_t LOCAL_HTTP_PORT = 8080;
inline constexpr unsigned HTTP_WORKER_COUNT = 4;

inline constexpr std::string_view TEXT_TYPE = "text/plain; charset=UTF-8";
inline constexpr std::string_view HTML_TYPE = "text/html; charset=utf-8";
inline constexpr std::string_view JPEG_TYPE = "image/jpeg";

enum class LocalRoute { NotFound, RtcPage, Frame, Cursor, Input, ViewerPage };

// The route of a request target (path and query as received, not decoded).
LocalRoute route_for(std::string_view target, std::string_view token, std::string_view dev_code);

// Shortest decimal text that reads back as the same float, never with an
// exponent; whole values without a point.
std::string float_text(float value);
std::string cursor_text(CursorNorm cursor);

// The lines of an "/input" body (LF separated, CR before LF dropped, the last
// line counts without LF); invalid UTF-8 gives no lines.
std::vector<std::string_view> input_body_lines(std::string_view body);

// Parses every line and sends the valid events in order.
void apply_input_body(std::string_view body, const InputSender& input_tx);

struct LocalAnswer {
  unsigned status = 200;
  std::string_view content_type;
  std::vector<std::uint8_t> body;
};

// What a worker holds; the pages are fixed for the run.
struct LocalServerContext {
  std::string access_token;
  std::string dev_room_code;
  std::shared_ptr<JpegLatest> jpeg_latest;
  std::shared_ptr<Locked<CursorNorm>> cursor_norm;
  std::shared_ptr<CursorDemand> cursor_demand;
  InputSender input_tx;
  std::string viewer_page;
  std::string rtc_page;
  std::vector<std::string> own_names;  // the Host names that are served besides IP literals and "localhost"
};

// The answer for every route but "/input", whose body the server reads first;
// "/cursor" reads what is there (the server waits for a fresh sample first).
LocalAnswer answer_for(LocalRoute route, const LocalServerContext& context);
LocalAnswer answer_input(std::string_view body, const LocalServerContext& context);

}  // namespace corvel

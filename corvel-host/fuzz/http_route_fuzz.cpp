// Feeds request targets to the route function and bodies to the "/input"
// handling: the first NUL byte splits the input into target and body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "http/local_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvel;
  static const std::string_view TOKEN = "corvel-local";
  static const std::string_view CODE = "dev1";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view target = input.substr(0, cut);
  const std::string_view body = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

  const LocalRoute route = route_for(target, TOKEN, CODE);
  // Every route but "not found" needs the token somewhere in the target.
  if (route != LocalRoute::NotFound && target.find(TOKEN) == std::string_view::npos) std::abort();

  const auto lines = input_body_lines(body);
  if (!lines.empty() && !is_valid_utf8(body)) std::abort();
  for (std::string_view line : lines)
    if (line.find('\n') != std::string_view::npos) std::abort();

  static auto channel = make_input_channel();
  static const LocalServerContext context{
      .access_token = std::string(TOKEN),
      .dev_room_code = std::string(CODE),
      .jpeg_latest = std::make_shared<JpegLatest>(),
      .cursor_norm = std::make_shared<Locked<CursorNorm>>(),
      .cursor_demand = std::make_shared<CursorDemand>(),
      .input_tx = channel.first,
      .viewer_page = "viewer",
      .rtc_page = "rtc",
      .own_names = {},
  };
  const LocalAnswer answer =
      route == LocalRoute::Input ? answer_input(body, context) : answer_for(route, context);
  if ((answer.status == 404) != (route == LocalRoute::NotFound)) std::abort();
  std::size_t events = 0;
  while (channel.second.try_receive()) ++events;
  if (route == LocalRoute::Input && events > lines.size()) std::abort();
  if (route != LocalRoute::Input && events != 0) std::abort();
  return 0;
}

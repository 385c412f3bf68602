#include "platform/linux/randr_monitors.h"

#include <xcb/randr.h>

#include "platform/linux/xcb_reply.h"

namespace corvel {

std::vector<MonitorInfo> randr_monitors(xcb_connection_t* c, const xcb_screen_t* screen) {
  const std::vector<MonitorInfo> whole_screen{
      {0, 0, screen->width_in_pixels, screen->height_in_pixels, true}};
  XcbReply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  if (!version || (version->major_version == 1 && version->minor_version < 5)) return whole_screen;
  XcbReply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
  if (!reply) return whole_screen;
  std::vector<MonitorInfo> list;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    if (m.width == 0 || m.height == 0) continue;
    list.push_back({m.x, m.y, m.width, m.height, m.primary != 0});
  }
  return list;
}

}  // namespace corvel

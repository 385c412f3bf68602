// Monitors from RandR and the pointer from the X server named by DISPLAY.
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/displays.h"
#include "platform/linux/randr_monitors.h"
#include "platform/linux/xcb_reply.h"

namespace corvel {
namespace {

class X11DisplayService final : public DisplayService {
 public:
  X11DisplayService(xcb_connection_t* connection, xcb_screen_t* screen)
      : connection_(connection), screen_(screen) {}
  ~X11DisplayService() override { xcb_disconnect(connection_); }
  X11DisplayService(const X11DisplayService&) = delete;
  X11DisplayService& operator=(const X11DisplayService&) = delete;

  std::vector<MonitorInfo> monitors() override { return randr_monitors(connection_, screen_); }

  Result<PointerPosition> cursor_position() override {
    auto cookie = xcb_query_pointer(connection_, screen_->root);
    XcbReply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(connection_, cookie, nullptr));
    if (!reply) return fail("the X server did not report the pointer");
    return PointerPosition{reply->root_x, reply->root_y};
  }

 private:
  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

}  // namespace

Result<std::unique_ptr<DisplayService>> DisplayService::create() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return fail("cannot connect to the X server");
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(connection);
    return fail("the X server has no such screen");
  }
  return std::make_unique<X11DisplayService>(connection, it.data);
}

}  // namespace corvel

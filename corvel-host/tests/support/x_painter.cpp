#include "support/x_painter.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace corvel::test {

XPainter::XPainter(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot connect to " + display);
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, root_, 0, nullptr);
}

XPainter::~XPainter() {
  xcb_free_gc(connection_, gc_);
  xcb_disconnect(connection_);
}

void XPainter::fill(int x, int y, int width, int height, std::uint32_t rgb) {
  const Fill one{x, y, width, height, rgb};
  fill_all(std::span(&one, 1));
}

void XPainter::fill_all(std::span<const Fill> fills) {
  for (const Fill& f : fills) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &f.rgb);
    xcb_rectangle_t rect{static_cast<std::int16_t>(f.x), static_cast<std::int16_t>(f.y),
                         static_cast<std::uint16_t>(f.width), static_cast<std::uint16_t>(f.height)};
    xcb_poly_fill_rectangle(connection_, root_, gc_, 1, &rect);
  }
  // A round trip: the server has handled the drawing when the reply comes.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace corvel::test

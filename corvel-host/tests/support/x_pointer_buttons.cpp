#include "support/x_pointer_buttons.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace corvel::test {

XPointerButtons::XPointerButtons(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    throw std::runtime_error("no XTest on " + display);
  }
}

XPointerButtons::~XPointerButtons() {
  if (left_held()) {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }
  XCloseDisplay(display_);
}

void XPointerButtons::press_left() {
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
}

bool XPointerButtons::left_held() {
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, XDefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
  return (mask & Button1Mask) != 0;
}

}  // namespace corvel::test

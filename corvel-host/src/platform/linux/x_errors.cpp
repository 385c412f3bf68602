#include "platform/linux/x_errors.h"

#include <atomic>
#include <map>
#include <mutex>

namespace corvel {
namespace {

struct Watched {
  int first_error = 0;
  bool lost = false;
};

struct Handlers {
  std::mutex claim_mutex;  // never held while Xlib calls the handlers
  std::atomic<XErrorHandler> previous_error{nullptr};
  std::atomic<XIOErrorHandler> previous_io_error{nullptr};
  std::mutex mutex;  // the map; no Xlib call is made while it is held
  std::map<Display*, Watched> displays;
};

Handlers& handlers() {
  static Handlers* h = new Handlers;  // used by Xlib until the process ends
  return *h;
}

int on_error(Display* display, XErrorEvent* event) {
  Handlers& h = handlers();
  {
    std::lock_guard lock(h.mutex);
    auto it = h.displays.find(display);
    if (it != h.displays.end()) {
      if (it->second.first_error == 0) it->second.first_error = event->error_code;
      return 0;
    }
  }
  const XErrorHandler previous = h.previous_error.load();
  return previous != nullptr ? previous(display, event) : 0;
}

int on_io_error(Display* display) {
  Handlers& h = handlers();
  {
    std::lock_guard lock(h.mutex);
    auto it = h.displays.find(display);
    if (it != h.displays.end()) {
      it->second.lost = true;
      return 0;  // then the display's exit handler, which returns as well
    }
  }
  const XIOErrorHandler previous = h.previous_io_error.load();
  return previous != nullptr ? previous(display) : 0;
}

void stay_alive(Display*, void*) {}

}  // namespace

void claim_x_error_handlers() {
  Handlers& h = handlers();
  std::lock_guard lock(h.claim_mutex);
  const XErrorHandler error = XSetErrorHandler(&on_error);
  if (error != &on_error) h.previous_error = error;
  const XIOErrorHandler io_error = XSetIOErrorHandler(&on_io_error);
  if (io_error != &on_io_error) h.previous_io_error = io_error;
}

void watch_x_errors(Display* display) {
  claim_x_error_handlers();
  XSetIOErrorExitHandler(display, &stay_alive, nullptr);
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  h.displays[display] = Watched{};
}

void unwatch_x_errors(Display* display) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  h.displays.erase(display);
}

int take_x_protocol_error(Display* display) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  auto it = h.displays.find(display);
  if (it == h.displays.end()) return 0;
  const int code = it->second.first_error;
  it->second.first_error = 0;
  return code;
}

bool x_display_lost(Display* display) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mutex);
  auto it = h.displays.find(display);
  return it != h.displays.end() && it->second.lost;
}

}  // namespace corvel

#include "support/x_input_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvel::test {

struct XInputRecorder::State {
  Display* events = nullptr;  // the window's connection, read by the thread
  Display* queries = nullptr;  // queries from the test's thread
  Window window = 0;
  XIM im = nullptr;
  XIC ic = nullptr;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  RecordedInput input;
  std::thread reader;

  void record(XEvent& event) {
    std::lock_guard lock(mutex);
    if (event.type == ButtonPress || event.type == ButtonRelease) {
      input.buttons.push_back(std::to_string(event.xbutton.button) + (event.type == ButtonPress ? "+" : "-"));
    } else if (event.type == KeyPress) {
      char buffer[64] = {};
      KeySym sym = NoSymbol;
      Status status = 0;
      const int length = Xutf8LookupString(ic, &event.xkey, buffer, sizeof buffer - 1, &sym, &status);
      // XKeysymToString allocates a fresh name for Unicode keysyms: spell those here.
      char unicode_name[16] = {};
      const char* name = nullptr;
      if (sym >= 0x01000000UL) {
        std::snprintf(unicode_name, sizeof unicode_name, "U%04lX", sym & 0xFFFFFFUL);
        name = unicode_name;
      } else if (sym != NoSymbol) {
        name = XKeysymToString(sym);
      }
      input.keys.emplace_back(name != nullptr ? name : "?");
      if (sym == XK_Tab) {
        input.text += "\t";
      } else if (sym == XK_Return) {
        input.text += "\n";
      } else if (status == XLookupChars || status == XLookupBoth) {
        input.text.append(buffer, static_cast<std::size_t>(length));
      }
    }
    changed.notify_all();
  }

  void run() {
    pollfd fd{XConnectionNumber(events), POLLIN, 0};
    while (!stop) {
      while (XPending(events) > 0) {
        XEvent event;
        XNextEvent(events, &event);
        if (event.type == MappingNotify) {
          XRefreshKeyboardMapping(&event.xmapping);
        } else {
          record(event);
        }
      }
      (void)poll(&fd, 1, 20);
    }
  }
};

XInputRecorder::XInputRecorder(const std::string& display) : state_(std::make_unique<State>()) {
  // Xlib's XKB key cache drops some remappings of a keycode changed again
  // shortly after; the core keymap path refetches on every MappingNotify.
  ::setenv("XKB_DISABLE", "1", 1);
  XInitThreads();
  std::setlocale(LC_CTYPE, "C.UTF-8");
  XSetLocaleModifiers("@im=none");
  State& s = *state_;
  s.events = XOpenDisplay(display.c_str());
  s.queries = XOpenDisplay(display.c_str());
  if (s.events == nullptr || s.queries == nullptr) throw std::runtime_error("cannot open " + display);
  const int screen = XDefaultScreen(s.events);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask =
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  s.window = XCreateWindow(s.events, XRootWindow(s.events, screen), 0, 0,
                           static_cast<unsigned int>(XDisplayWidth(s.events, screen)),
                           static_cast<unsigned int>(XDisplayHeight(s.events, screen)), 0, CopyFromParent,
                           InputOutput, nullptr, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(s.events, s.window);
  for (;;) {
    XEvent event;
    XNextEvent(s.events, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(s.events, s.window, RevertToParent, CurrentTime);
  s.im = XOpenIM(s.events, nullptr, nullptr, nullptr);
  if (s.im == nullptr) throw std::runtime_error("no input method");
  s.ic = XCreateIC(s.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.window,
                   XNFocusWindow, s.window, nullptr);
  if (s.ic == nullptr) throw std::runtime_error("no input context");
  XSync(s.events, False);
  s.reader = std::thread([&s] { s.run(); });
}

XInputRecorder::~XInputRecorder() {
  state_->stop = true;
  state_->reader.join();
  XDestroyIC(state_->ic);
  XCloseIM(state_->im);
  XCloseDisplay(state_->events);
  XCloseDisplay(state_->queries);
}

RecordedInput XInputRecorder::recorded() {
  std::lock_guard lock(state_->mutex);
  return state_->input;
}

bool XInputRecorder::wait_for(const std::function<bool(const RecordedInput&)>& done,
                              std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return done(state_->input); });
}

void XInputRecorder::warp(int x, int y) {
  XWarpPointer(state_->queries, None, XDefaultRootWindow(state_->queries), 0, 0, 0, 0, x, y);
  XSync(state_->queries, False);
}

bool XInputRecorder::any_key_held() {
  char keys[32] = {};
  XQueryKeymap(state_->queries, keys);
  return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; });
}

}  // namespace corvel::test

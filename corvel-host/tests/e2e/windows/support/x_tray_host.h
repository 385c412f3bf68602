// A system tray host on a test's X server, as a desktop panel is one: it
// owns the tray selection and embeds the icon windows that programs (Wine's
// tray among them) ask it to dock, so a test sees icons come and go.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvel::wine {

class XTrayHost {
 public:
  explicit XTrayHost(const std::string& display);
  ~XTrayHost();
  XTrayHost(const XTrayHost&) = delete;
  XTrayHost& operator=(const XTrayHost&) = delete;

  bool ok() const { return ok_; }
  // Icons docked so far, whether or not they are still shown.
  std::size_t docked_count() const;
  // Icons shown now: docked windows that still exist, embedded here and mapped.
  std::size_t shown_count() const;

 private:
  void run();
  void dock(xcb_window_t icon);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t host_ = 0;
  xcb_atom_t opcode_ = 0;
  bool ok_ = false;
  mutable std::mutex mutex_;
  std::vector<xcb_window_t> docked_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace corvel::wine

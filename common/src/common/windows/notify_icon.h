// A notification-area icon on a hidden window of the calling thread; that
// thread's message loop delivers its events. The icon is added again whenever
// the taskbar is re-created (after Explorer restarts, say), which the system
// announces with the "TaskbarCreated" message; the window lets that message
// through its filter, so an elevated program hears it from Explorer too.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvel {

class NotifyIcon {
 public:
  struct Events {
    std::function<void(UINT mouse_message)> on_mouse;  // WM_LBUTTONUP, WM_RBUTTONUP, ...
    std::function<void(UINT command)> on_command;  // the identifier of a chosen menu item
  };

  // The window of class `window_class`; a failure is permanent (no desktop).
  static Result<std::unique_ptr<NotifyIcon>> create(const wchar_t* window_class, Events events);
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;
  ~NotifyIcon();

  // Adds the icon (which this object then owns; null: no image) with its
  // tooltip; a failure is permanent.
  Result<void> show(HICON icon, std::wstring_view tooltip);
  // Opens `menu` at the cursor; a choice arrives as a command.
  void open_menu(HMENU menu);

  // The identifier the icon is added under, with the window, and the message
  // that the notification area sends the window for the icon's mouse events.
  static constexpr UINT ICON_ID = 1;
  static constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;

 private:
  explicit NotifyIcon(Events events) : events_(std::move(events)) {}
  NOTIFYICONDATAW notify_data() const;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  Events events_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
  bool shown_ = false;
  UINT taskbar_created_ = 0;
};

}  // namespace corvel

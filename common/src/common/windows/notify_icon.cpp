#include "common/windows/notify_icon.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/windows/system_message.h"

namespace corvel {
namespace {

Error last_error(const char* call) {
  return Error{std::string(call) + ": " + system_message(GetLastError())};
}

}  // namespace

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(const wchar_t* window_class, Events events) {
  auto icon = std::unique_ptr<NotifyIcon>(new NotifyIcon(std::move(events)));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW description{};
  description.cbSize = sizeof description;
  description.lpfnWndProc = &NotifyIcon::window_proc;
  description.hInstance = instance;
  description.lpszClassName = window_class;
  if (RegisterClassExW(&description) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_error("RegisterClassExW"));
  }
  // A top-level window (not a message-only one): only those hear the taskbar's broadcast.
  icon->window_ =
      CreateWindowExW(0, window_class, L"Corvel", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (icon->window_ == nullptr) return std::unexpected(last_error("CreateWindowExW"));
  SetWindowLongPtrW(icon->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon.get()));
  icon->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated process hears no broadcast from a non-elevated Explorer unless
  // its window lets that one message through; without it the icon would not
  // come back. A failure leaves the filter as it was (not elevated: no filter).
  if (icon->taskbar_created_ != 0) {
    (void)ChangeWindowMessageFilterEx(icon->window_, icon->taskbar_created_, MSGFLT_ALLOW, nullptr);
  }
  return icon;
}

NotifyIcon::~NotifyIcon() {
  if (shown_) {
    NOTIFYICONDATAW data = notify_data();
    (void)Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_ != nullptr) DestroyWindow(window_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

Result<void> NotifyIcon::show(HICON icon, std::wstring_view tooltip) {
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = icon;
  tooltip_ = tooltip;
  NOTIFYICONDATAW data = notify_data();
  if (Shell_NotifyIconW(NIM_ADD, &data) == 0) return std::unexpected(last_error("Shell_NotifyIconW"));
  shown_ = true;
  return {};
}

void NotifyIcon::open_menu(HMENU menu) {
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu closes when the user clicks elsewhere only if our window is in front.
  SetForegroundWindow(window_);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

NOTIFYICONDATAW NotifyIcon::notify_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_TIP | (icon_ != nullptr ? NIF_ICON : 0);
  data.uCallbackMessage = CALLBACK_MESSAGE;
  data.hIcon = icon_;
  std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
  std::memcpy(data.szTip, tooltip_.data(), length * sizeof(wchar_t));
  return data;
}

LRESULT CALLBACK NotifyIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<NotifyIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == CALLBACK_MESSAGE) {
      if (self->events_.on_mouse) self->events_.on_mouse(LOWORD(lparam));
      return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
      if (self->events_.on_command) self->events_.on_command(LOWORD(wparam));
      return 0;
    }
    if (message == self->taskbar_created_ && self->taskbar_created_ != 0) {
      // The new taskbar knows no icon: add ours again (a failure leaves it for the next one).
      if (self->shown_) {
        NOTIFYICONDATAW data = self->notify_data();
        (void)Shell_NotifyIconW(NIM_ADD, &data);
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace corvel

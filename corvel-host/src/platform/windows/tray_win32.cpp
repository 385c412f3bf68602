// The tray on Windows: a notification-area icon owned by a hidden window of
// the calling thread, its popup menu, and the thread's GetMessageW loop.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <deque>
#include <string>

#include "common/utf8.h"
#include "common/windows/system_message.h"
#include "platform/tray.h"

namespace corvel {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"CorvelTrayWindow";
constexpr UINT TRAY_CALLBACK = WM_APP + 1;
constexpr UINT ICON_ID = 1;

std::wstring wide(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

Error last_error(const char* call) { return Error{std::string(call) + ": " + system_message(GetLastError())}; }

class Win32Tray final : public TrayIcon {
 public:
  ~Win32Tray() override {
    if (shown_) {
      NOTIFYICONDATAW data = notify_data();
      (void)Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (menu_ != nullptr) DestroyMenu(menu_);
    if (icon_ != nullptr) DestroyIcon(icon_);
    if (window_ != nullptr) DestroyWindow(window_);
  }

  Result<void> open() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Tray::window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = WINDOW_CLASS;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected(last_error("RegisterClassExW"));
    }
    window_ = CreateWindowExW(0, WINDOW_CLASS, L"Corvel", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window_ == nullptr) return std::unexpected(last_error("CreateWindowExW"));
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
  }

  Result<std::vector<TrayItemId>> set_menu(const std::vector<TrayMenuEntry>& entries) override {
    menu_ = CreatePopupMenu();
    if (menu_ == nullptr) return std::unexpected(last_error("CreatePopupMenu"));
    std::vector<TrayItemId> ids;
    for (const TrayMenuEntry& entry : entries) {
      auto id = static_cast<TrayItemId>(ids.size() + 1);
      BOOL added;
      if (entry.kind == TrayMenuEntry::Kind::Separator) {
        added = AppendMenuW(menu_, MF_SEPARATOR, id, nullptr);
      } else {
        UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
        if (entry.kind == TrayMenuEntry::Kind::CheckItem && entry.checked) flags |= MF_CHECKED;
        added = AppendMenuW(menu_, flags, id, wide(entry.text).c_str());
      }
      if (added == 0) return std::unexpected(last_error("AppendMenuW"));
      ids.push_back(id);
    }
    return ids;
  }

  Result<void> set_image(std::span<const std::uint8_t> rgba, int width, int height) override {
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U) {
      return fail("image size does not match its bytes");
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;  // rows top to bottom
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                     nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr || bits == nullptr) return std::unexpected(last_error("CreateDIBSection"));
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      out[i] = rgba[i + 2];
      out[i + 1] = rgba[i + 1];
      out[i + 2] = rgba[i];
      out[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    icon_ = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    Error error = last_error("CreateIconIndirect");
    DeleteObject(color);
    if (mask != nullptr) DeleteObject(mask);
    if (icon_ == nullptr) return std::unexpected(error);
    return {};
  }

  Result<void> show(std::string_view tooltip) override {
    tooltip_ = wide(tooltip);
    NOTIFYICONDATAW data = notify_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    if (Shell_NotifyIconW(NIM_ADD, &data) == 0) return std::unexpected(last_error("Shell_NotifyIconW"));
    shown_ = true;
    return {};
  }

  void set_item_text(TrayItemId id, std::string_view text) override {
    std::wstring label = wide(text);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = label.data();
    (void)SetMenuItemInfoW(menu_, id, FALSE, &info);
  }

  void set_item_checked(TrayItemId id, bool checked) override {
    (void)CheckMenuItem(menu_, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }

  bool wait_and_dispatch() override {
    MSG message;
    // 0 is the quit message; -1 (an invalid call) cannot recur, so it ends the loop too.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
  }

  std::optional<TrayItemId> take_event() override {
    if (events_.empty()) return std::nullopt;
    TrayItemId id = events_.front();
    events_.pop_front();
    return id;
  }

  void post_quit() override {
    // WM_QUIT posted to the owning thread is what PostQuitMessage does there.
    if (GetCurrentThreadId() == thread_) {
      PostQuitMessage(0);
    } else {
      (void)PostThreadMessageW(thread_, WM_QUIT, 0, 0);
    }
  }

 private:
  NOTIFYICONDATAW notify_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = ICON_ID;
    data.uCallbackMessage = TRAY_CALLBACK;
    data.hIcon = icon_;
    std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    std::memcpy(data.szTip, tooltip_.data(), length * sizeof(wchar_t));
    return data;
  }

  void open_menu() {
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes when the user clicks elsewhere only if our window is in front.
    SetForegroundWindow(window_);
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tray != nullptr) {
      if (message == TRAY_CALLBACK && (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_LBUTTONUP)) {
        tray->open_menu();
        return 0;
      }
      if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        tray->events_.push_back(LOWORD(wparam));
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
  bool shown_ = false;
  std::deque<TrayItemId> events_;
  DWORD thread_ = GetCurrentThreadId();
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create() {
  auto tray = std::make_unique<Win32Tray>();
  if (auto opened = tray->open(); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace corvel

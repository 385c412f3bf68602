// The tray on Windows: a notification-area icon owned by a hidden window of
// the calling thread, its popup menu, and the thread's GetMessageW loop.
#include <windows.h>

#include <deque>
#include <string>

#include "common/windows/notify_icon.h"
#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/tray.h"
#include "platform/windows/icon_image.h"

namespace corvel {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"CorvelTrayWindow";

Error last_error(const char* call) {
  return Error{std::string(call) + ": " + system_message(GetLastError())};
}

class Win32Tray final : public TrayIcon {
 public:
  ~Win32Tray() override {
    notify_.reset();
    if (menu_ != nullptr) DestroyMenu(menu_);
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

  Result<void> open() {
    auto notify = NotifyIcon::create(WINDOW_CLASS,
                                     {.on_mouse =
                                          [this](UINT mouse) {
                                            if (mouse == WM_RBUTTONUP || mouse == WM_LBUTTONUP)
                                              notify_->open_menu(menu_);
                                          },
                                      .on_command = [this](UINT command) { events_.push_back(command); }});
    if (!notify) return std::unexpected(notify.error());
    notify_ = std::move(*notify);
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
        added = AppendMenuW(menu_, flags, id, to_wide(entry.text).c_str());
      }
      if (added == 0) return std::unexpected(last_error("AppendMenuW"));
      ids.push_back(id);
    }
    return ids;
  }

  Result<void> set_image(std::span<const std::uint8_t> rgba, int width, int height) override {
    auto icon = icon_from_rgba(rgba, width, height);
    if (!icon) return std::unexpected(icon.error());
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = *icon;
    return {};
  }

  Result<void> show(std::string_view tooltip) override {
    // The notification icon owns the image from now on.
    return notify_->show(std::exchange(icon_, nullptr), to_wide(tooltip));
  }

  void set_item_text(TrayItemId id, std::string_view text) override {
    std::wstring label = to_wide(text);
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
  std::unique_ptr<NotifyIcon> notify_;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;  // until shown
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

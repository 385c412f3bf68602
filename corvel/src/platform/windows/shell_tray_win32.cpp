// The shell's tray on Windows: a notification-area icon on a hidden window of
// the event-loop thread. A left click runs the activation item; the right
// button opens the menu.
#include <windows.h>

#include "common/windows/notify_icon.h"
#include "common/windows/system_message.h"
#include "common/windows/wide_text.h"
#include "platform/shell_tray.h"

namespace corvel::shell {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"CorvelShellTrayWindow";
// The icon format the system reader expects (PNG data is read as it is).
constexpr DWORD ICON_FORMAT_VERSION = 0x00030000;

Error last_error(const char* call) {
  return Error{std::string(call) + ": " + system_message(GetLastError())};
}

class Win32ShellTray final : public ShellTray {
 public:
  explicit Win32ShellTray(std::function<void(const std::string&)> on_item) : on_item_(std::move(on_item)) {}
  ~Win32ShellTray() override {
    notify_.reset();
    if (menu_ != nullptr) DestroyMenu(menu_);
  }

  Result<void> build(const TraySpec& spec) {
    activate_item_ = spec.activate_item;
    menu_ = CreatePopupMenu();
    if (menu_ == nullptr) return std::unexpected(last_error("CreatePopupMenu"));
    for (const TrayItem& item : spec.items) {
      item_ids_.push_back(item.id);
      const auto command = static_cast<UINT_PTR>(item_ids_.size());
      if (AppendMenuW(menu_, MF_STRING | MF_ENABLED, command, to_wide(item.text).c_str()) == 0) {
        return std::unexpected(last_error("AppendMenuW"));
      }
    }
    HICON icon = nullptr;
    if (!spec.png_image.empty()) {
      icon = CreateIconFromResourceEx(const_cast<PBYTE>(spec.png_image.data()),
                                      static_cast<DWORD>(spec.png_image.size()), TRUE, ICON_FORMAT_VERSION, 0,
                                      0, LR_DEFAULTCOLOR);
      if (icon == nullptr) return std::unexpected(last_error("CreateIconFromResourceEx"));
    }
    auto notify =
        NotifyIcon::create(WINDOW_CLASS, {.on_mouse = [this](UINT mouse) { on_mouse(mouse); },
                                          .on_command = [this](UINT command) { on_command(command); }});
    if (!notify) {
      if (icon != nullptr) DestroyIcon(icon);
      return std::unexpected(notify.error());
    }
    notify_ = std::move(*notify);
    return notify_->show(icon, to_wide(spec.tooltip));
  }

 private:
  void on_mouse(UINT mouse) {
    if (mouse == WM_LBUTTONUP && !activate_item_.empty()) on_item_(activate_item_);
    if (mouse == WM_RBUTTONUP) notify_->open_menu(menu_);
  }

  void on_command(UINT command) {
    if (command >= 1 && command <= item_ids_.size()) on_item_(item_ids_[command - 1]);
  }

  std::function<void(const std::string&)> on_item_;
  std::unique_ptr<NotifyIcon> notify_;
  HMENU menu_ = nullptr;
  std::vector<std::string> item_ids_;  // by menu command, from 1
  std::string activate_item_;
};

}  // namespace

Result<std::unique_ptr<ShellTray>> ShellTray::create(const TraySpec& spec,
                                                     std::function<void(const std::string&)> on_item) {
  auto tray = std::make_unique<Win32ShellTray>(std::move(on_item));
  if (auto built = tray->build(spec); !built) return std::unexpected(built.error());
  return std::unique_ptr<ShellTray>(std::move(tray));
}

}  // namespace corvel::shell

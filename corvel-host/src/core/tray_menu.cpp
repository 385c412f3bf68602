#include "core/tray_menu.h"

#include <utility>

namespace corvel {
namespace {

using Kind = TrayMenuEntry::Kind;

}  // namespace

std::string tray_id_text(std::string_view display_id) { return "ID:  " + std::string(display_id); }
std::string tray_password_text(std::string_view password) { return "Password:  " + std::string(password); }
std::string tray_tooltip(std::string_view display_id) { return "Corvel \u2014 " + std::string(display_id); }

TrayMenu::TrayMenu(SharedConfig& config, TrayActions actions)
    : config_(config), actions_(std::move(actions)) {
  std::string host_id = config_.with([](const Config& c) { return c.host_id; });
  std::string display_id = actions_.format_display_id(host_id);
  connect_link_ = actions_.connect_link(host_id);
  tooltip_ = tray_tooltip(display_id);
  std::string plain = password();
  bool autostart = actions_.autostart_enabled();
  entries_ = {
      {Kind::Item, tray_id_text(display_id), false, false},
      {Kind::Item, tray_password_text(plain), false, false},
      {Kind::Separator, "", true, false},
      {Kind::Item, "Copy connect link", true, false},
      {Kind::Item, "Copy password", true, false},
      {Kind::Item, "Rotate password", true, false},
      {Kind::Separator, "", true, false},
      {Kind::CheckItem, "Start with Windows", true, autostart},
      {Kind::Separator, "", true, false},
      {Kind::Item, "Quit Corvel (stop sharing)", true, false},
  };
}

std::string TrayMenu::password() {
  return config_.with([](const Config& c) { return c.password; });
}

TrayChange TrayMenu::click(std::size_t index) {
  switch (index) {
    case TRAY_COPY_LINK_ITEM: actions_.copy_text(connect_link_); return TrayChange::None;
    case TRAY_COPY_PASSWORD_ITEM: actions_.copy_text(password()); return TrayChange::None;
    case TRAY_ROTATE_ITEM:
      actions_.rotate_password(config_);
      entries_[TRAY_PASSWORD_ITEM].text = tray_password_text(password());
      return TrayChange::PasswordText;
    case TRAY_AUTOSTART_ITEM:
      // The check mark shows what the system holds afterwards, not the wish.
      (void)actions_.update_run_value(!actions_.autostart_enabled());
      entries_[TRAY_AUTOSTART_ITEM].checked = actions_.autostart_enabled();
      return TrayChange::CheckMark;
    case TRAY_QUIT_ITEM: return TrayChange::Quit;
    default: return TrayChange::None;
  }
}

}  // namespace corvel

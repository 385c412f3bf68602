// The engine tray's menu: its ten entries, its tooltip and what each click does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/error.h"
#include "platform/tray.h"

namespace corvel {

// What the menu calls into; the main routine passes the real ones.
struct TrayActions {
  std::function<std::string(std::string_view host_id)> format_display_id;
  std::function<std::string(std::string_view host_id)> connect_link;
  std::function<void(SharedConfig&)> rotate_password;
  std::function<bool()> autostart_enabled;
  std::function<Result<void>(bool on)> update_run_value;
  // Puts a text on the clipboard without touching the shared echo record.
  std::function<void(std::string_view text)> copy_text;
};

// Entry positions, top to bottom.
inline constexpr std::size_t TRAY_ID_ITEM = 0;
inline constexpr std::size_t TRAY_PASSWORD_ITEM = 1;
inline constexpr std::size_t TRAY_COPY_LINK_ITEM = 3;
inline constexpr std::size_t TRAY_COPY_PASSWORD_ITEM = 4;
inline constexpr std::size_t TRAY_ROTATE_ITEM = 5;
inline constexpr std::size_t TRAY_AUTOSTART_ITEM = 7;
inline constexpr std::size_t TRAY_QUIT_ITEM = 9;

std::string tray_id_text(std::string_view display_id);
std::string tray_password_text(std::string_view password);
std::string tray_tooltip(std::string_view display_id);

// Which shown entry a click changed.
enum class TrayChange { None, PasswordText, CheckMark, Quit };

class TrayMenu {
 public:
  // Reads the identity, the password and the start-with-Windows state once.
  TrayMenu(SharedConfig& config, TrayActions actions);

  const std::vector<TrayMenuEntry>& entries() const { return entries_; }
  const std::string& tooltip() const { return tooltip_; }

  // Acts on a click of the entry at `index`; separators, disabled items and
  // unknown positions do nothing.
  TrayChange click(std::size_t index);

 private:
  std::string password();

  SharedConfig& config_;
  TrayActions actions_;
  std::string connect_link_;
  std::string tooltip_;
  std::vector<TrayMenuEntry> entries_;
};

}  // namespace corvel

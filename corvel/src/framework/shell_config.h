// The application configuration, fixed at build time: package information,
// the one window, where the page comes from and what the page may do.
#pragma once

#include <string>
#include <vector>

namespace corvel::shell {

struct AppVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  AppVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowSettings {
  std::string label;
  std::string title;
  std::string page;  // a page of the embedded assets
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool centred = true;  // no position given
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool drag_drop = true;
  bool private_browsing = false;  // local storage persists between runs
  bool zoom_keys = false;
};

struct ShellConfig {
  std::string product_name;
  std::string version_text;
  std::string identifier;
  std::vector<WindowSettings> windows;
  bool global_bridge = true;
  // Only these commands are reachable from the page, through the bridge.
  std::vector<std::string> page_commands;
};

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

// Reads "major.minor.patch"; a part that is missing or not a number reads 0.
AppVersion parse_app_version(const std::string& text);

ShellConfig build_shell_config();
PackageInfo build_package_info(const ShellConfig& config);

}  // namespace corvel::shell

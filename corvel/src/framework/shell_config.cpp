#include "framework/shell_config.h"

#include <charconv>

namespace corvel::shell {
namespace {

constexpr const char* APP_VERSION = "0.12.1";

int leading_number(const std::string& part) {
  int value = 0;
  std::from_chars(part.data(), part.data() + part.size(), value);
  return value;
}

}  // namespace

AppVersion parse_app_version(const std::string& text) {
  int parts[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int& part : parts) {
    if (start > text.size()) break;
    std::size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    part = leading_number(text.substr(start, dot - start));
    start = dot + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

ShellConfig build_shell_config() {
  WindowSettings main;
  main.label = MAIN_WINDOW_LABEL;
  main.title = "Corvel";
  main.page = "index.html";
  main.width = 960;
  main.height = 620;
  main.min_width = 820;
  main.min_height = 560;

  ShellConfig config;
  config.product_name = "Corvel";
  config.version_text = APP_VERSION;
  config.identifier = "com.corvel.desktop";
  config.windows = {main};
  config.page_commands = {"boot",   "rotate",        "copy_text",   "open_link",
                          "qr_svg", "set_autostart", "is_connected"};
  return config;
}

PackageInfo build_package_info(const ShellConfig& config) {
  return {config.product_name, parse_app_version(config.version_text), "Corvel",
          "Corvel \xE2\x80\x94 remote desktop", "corvel"};
}

}  // namespace corvel::shell

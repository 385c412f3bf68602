#include "core/identity.h"

#include <nlohmann/json.hpp>

#include "core/settings.h"

namespace corvel {

std::string connect_link(const std::string& host_id) { return site_origin() + "/connect#" + host_id; }

std::string identity_line(const Config& config, bool autostart) {
  // nlohmann objects keep keys in byte order and dump compactly.
  nlohmann::json line = {
      {"autostart", autostart},      {"display_id", format_display_id(config.host_id)},
      {"host_id", config.host_id},   {"link", connect_link(config.host_id)},
      {"password", config.password}, {"recovered", config.recovered},
  };
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string password_line(const std::string& password) {
  return nlohmann::json{{"password", password}}.dump(-1, ' ', false,
                                                     nlohmann::json::error_handler_t::replace);
}

std::string autostart_line(bool enabled) {
  return std::string("auto-start enabled: ") + (enabled ? "true" : "false");
}

std::vector<std::string> pairing_banner(const Config& config) {
  std::vector<std::string> lines;
  if (config.recovered) {
    lines.emplace_back("  (config was unreadable — a NEW identity was generated; the old link is dead)");
  }
  lines.emplace_back("");
  lines.emplace_back("  ===== Corvel pairing =====");
  lines.emplace_back("  Open on your phone:  " + connect_link(config.host_id));
  lines.emplace_back("  Your ID:             " + format_display_id(config.host_id));
  lines.emplace_back("  Password:            " + config.password);
  lines.emplace_back("  " + std::string(26, '='));
  lines.emplace_back("");
  return lines;
}

std::string running_line() { return std::string("  Corvel Host v") + ENGINE_VERSION + " is RUNNING (tray)."; }

}  // namespace corvel

// The identity line, the password line and the pairing banner.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"

namespace corvel {

// SITE_ORIGIN + "/connect#" + the host ID.
std::string connect_link(const std::string& host_id);

// {"autostart":…,"display_id":…,"host_id":…,"link":…,"password":…,"recovered":…}
std::string identity_line(const Config& config, bool autostart);
// {"password":…}
std::string password_line(const std::string& password);
// "auto-start enabled: true|false"
std::string autostart_line(bool enabled);

// Banner lines 2 to 7 of the long-running engine (line 2 only when recovered),
// each without its line end; "" stands for an empty line.
std::vector<std::string> pairing_banner(const Config& config);

std::string running_line();

inline constexpr const char* ENGINE_VERSION = "0.11.8";
inline constexpr const char* STARTING_LINE = "Corvel host starting…";
inline constexpr const char* ALREADY_RUNNING_LINE =
    "Corvel Host is already running. You can close this window.";

}  // namespace corvel

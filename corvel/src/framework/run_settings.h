// The settings of the build that the page uses, as this run is set up: each
// the built value unless CORVEL_<NAME> in the environment says otherwise.
#pragma once

#include <string>
#include <string_view>

namespace corvel::shell {

// Places in the embedded page that take a setting when it is served.
inline constexpr std::string_view WEB_FONT_ORIGIN_PLACE = "{{WEB_FONT_ORIGIN}}";
inline constexpr std::string_view SITE_HOST_PLACE = "{{SITE_HOST}}";

std::string site_origin();
std::string web_font_origin();

// The host name of an origin ("https://a.example:8443" gives "a.example").
std::string host_of(std::string_view origin);

// `page` with each setting's place filled (HTML-escaped).
std::string with_run_settings(std::string page);

}  // namespace corvel::shell

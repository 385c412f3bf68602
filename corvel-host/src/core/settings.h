// Settings of the build, each overridable at run time by CORVEL_<NAME>.
#pragma once

#include <optional>
#include <string>

namespace corvel {

std::string site_origin();
std::string signaling_url();
std::string stun_server_url();
std::string local_access_token();
std::string dev_room_code();
std::string web_font_origin();

// PEM file of an extra trusted CA (tests run TLS services of their own);
// only from CORVEL_EXTRA_CA_FILE, none by default.
std::optional<std::string> extra_ca_file();

}  // namespace corvel

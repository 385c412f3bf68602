#include "core/settings.h"

#include <cstdlib>

#include "common/setting.h"
#include "core/build_settings.h"

namespace corvel {

std::string site_origin() { return setting_or("CORVEL_SITE_ORIGIN", build::SITE_ORIGIN); }
std::string signaling_url() { return setting_or("CORVEL_SIGNALING_URL", build::SIGNALING_URL); }
std::string stun_server_url() { return setting_or("CORVEL_STUN_SERVER_URL", build::STUN_SERVER_URL); }
std::string local_access_token() {
  return setting_or("CORVEL_LOCAL_ACCESS_TOKEN", build::LOCAL_ACCESS_TOKEN);
}
std::string dev_room_code() { return setting_or("CORVEL_DEV_ROOM_CODE", build::DEV_ROOM_CODE); }
std::string web_font_origin() { return setting_or("CORVEL_WEB_FONT_ORIGIN", build::WEB_FONT_ORIGIN); }

std::optional<std::string> extra_ca_file() {
  const char* value = std::getenv("CORVEL_EXTRA_CA_FILE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace corvel

#include "framework/run_settings.h"

#include "common/escape.h"
#include "common/setting.h"

namespace corvel::shell {
namespace {

void fill(std::string& page, std::string_view place, const std::string& value) {
  const std::string text = escape_html(value);
  for (auto at = page.find(place); at != std::string::npos; at = page.find(place, at + text.size())) {
    page.replace(at, place.size(), text);
  }
}

}  // namespace

std::string site_origin() { return setting_or("CORVEL_SITE_ORIGIN", CORVEL_BUILT_SITE_ORIGIN); }

std::string web_font_origin() { return setting_or("CORVEL_WEB_FONT_ORIGIN", CORVEL_BUILT_WEB_FONT_ORIGIN); }

std::string host_of(std::string_view origin) {
  if (auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  return std::string(origin.substr(0, origin.find_first_of(":/")));
}

std::string with_run_settings(std::string page) {
  fill(page, WEB_FONT_ORIGIN_PLACE, web_font_origin());
  fill(page, SITE_HOST_PLACE, host_of(site_origin()));
  return page;
}

}  // namespace corvel::shell

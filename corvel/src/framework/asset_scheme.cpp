#include "framework/asset_scheme.h"

namespace corvel::shell {

std::string asset_path_for_request(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.empty()) request_path = "index.html";
  // Appended rather than "/" + string: GCC 12 warns falsely about the
  // overlapping copy that form inlines.
  std::string path = "/";
  path += request_path;
  return path;
}

std::string app_page_uri(std::string_view page) { return std::string(APP_ORIGIN) + "/" + std::string(page); }

bool is_app_uri(std::string_view uri) {
  std::string_view origin = APP_ORIGIN;
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

}  // namespace corvel::shell

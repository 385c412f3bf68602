// The application's own origin: requests to it are answered from the
// embedded asset table.
#pragma once

#include <string>
#include <string_view>

namespace corvel::shell {

inline constexpr const char* APP_SCHEME = "corvel";
inline constexpr const char* APP_ORIGIN = "corvel://localhost";

// The table path a request path asks for: without a trailing "/", "" meaning
// "index.html", with one leading "/".
std::string asset_path_for_request(std::string_view request_path);

// The address of a page of the application, e.g. "index.html".
std::string app_page_uri(std::string_view page);

// True for addresses on the application's own origin.
bool is_app_uri(std::string_view uri);

}  // namespace corvel::shell

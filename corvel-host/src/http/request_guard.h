// Which requests the local server refuses as if their token were missing: a
// Host that a foreign name can stand for (DNS rebinding), and an "/input"
// that a page of another site sent (browsers send such a POST unasked).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/local_routes.h"

namespace corvel {

// The headers the guard looks at, each with every value the request carries.
struct GuardedHeaders {
  std::vector<std::string_view> host;
  std::vector<std::string_view> origin;
  std::vector<std::string_view> sec_fetch_site;
};

// This machine's own names: its host name and that name + ".local" (none
// when the system gives no name).
std::vector<std::string> own_host_names(std::string_view host_name);
// The same for the name the system gives now.
std::vector<std::string> machine_host_names();

// An IP address literal (IPv4, or IPv6 in brackets), "localhost" or one of
// `own_names` (letter case aside), with or without a port.
bool host_is_local(std::string_view host, const std::vector<std::string>& own_names);

// `route`, or not_found when the request is refused.
LocalRoute guarded_route(LocalRoute route, const GuardedHeaders& headers,
                         const std::vector<std::string>& own_names);

}  // namespace corvel

// The Host and sender checks that refuse a request as if its token were missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/request_guard.h"

namespace corvel {
namespace {

const std::vector<std::string> OWN = own_host_names("desk7");

TEST(RequestGuard, HostMustBeALiteralLocalhostOrAnOwnName) {
  struct Case {
    std::string host;
    bool local;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},
      {"192.168.1.20:8080", true},
      {"[::1]", true},
      {"[::1]:8080", true},
      {"[fe80::1]:80", true},
      {"localhost", true},
      {"LocalHost:8080", true},
      {"desk7", true},
      {"DESK7.local:8080", true},
      {"rebind.example", false},
      {"rebind.example:8080", false},
      {"127.0.0.1.rebind.example", false},  // a name that merely starts like an address
      {"localhost.rebind.example", false},
      {"desk7.rebind.example", false},
      {"desk7.localdomain", false},
      {"::1", false},  // IPv6 only in brackets
      {"[::1", false},
      {"[::1]x", false},
      {"[rebind.example]", false},
      {"127.0.0.1:", false},  // a colon without a port
      {"127.0.0.1:80x", false},
      {"127.0.0.1:123456", false},
      {"127.1", false},  // shorthand forms are no literal
      {"0x7f.0.0.1", false},
      {"2130706433", false},
      {"127.0.0.01", false},  // a leading zero reads as octal elsewhere
      {"256.0.0.1", false},
      {"1234.0.0.1", false},
      {"1.2.3.4.5", false},
      {"1..2.3", false},
      {"1.2.3.", false},
      {"0.0.0.0", true},
      {"255.255.255.255:80", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_is_local(c.host, OWN), c.local) << c.host;
  EXPECT_FALSE(host_is_local("desk7", own_host_names(""))) << "no name from the system: literals only";
  EXPECT_TRUE(host_is_local("127.0.0.1", own_host_names("")));
}

TEST(RequestGuard, InputOnlyFromTheServersOwnOriginOrNoPageAtAll) {
  struct Case {
    std::string name;
    LocalRoute route;
    GuardedHeaders headers;
    LocalRoute result;
  };
  const std::vector<std::string_view> host = {"127.0.0.1:8080"};
  const std::vector<Case> cases = {
      {"typed address or tool", LocalRoute::Input, {host, {}, {}}, LocalRoute::Input},
      {"the page itself",
       LocalRoute::Input,
       {host, {"http://127.0.0.1:8080"}, {"same-origin"}},
       LocalRoute::Input},
      {"user typed it", LocalRoute::Input, {host, {}, {"none"}}, LocalRoute::Input},
      {"other origin", LocalRoute::Input, {host, {"http://evil.example"}, {}}, LocalRoute::NotFound},
      {"other port", LocalRoute::Input, {host, {"http://127.0.0.1:9090"}, {}}, LocalRoute::NotFound},
      {"https of the same host",
       LocalRoute::Input,
       {host, {"https://127.0.0.1:8080"}, {}},
       LocalRoute::NotFound},
      {"opaque origin", LocalRoute::Input, {host, {"null"}, {}}, LocalRoute::NotFound},
      {"one of two origins foreign",
       LocalRoute::Input,
       {host, {"http://127.0.0.1:8080", "http://evil.example"}, {}},
       LocalRoute::NotFound},
      {"cross-site", LocalRoute::Input, {host, {}, {"cross-site"}}, LocalRoute::NotFound},
      {"same-site",
       LocalRoute::Input,
       {host, {"http://127.0.0.1:8080"}, {"same-site"}},
       LocalRoute::NotFound},
      {"cross-site page load",
       LocalRoute::ViewerPage,
       {host, {"http://evil.example"}, {"cross-site"}},
       LocalRoute::ViewerPage},
      {"cross-site image", LocalRoute::Frame, {host, {}, {"cross-site"}}, LocalRoute::Frame},
      {"rebinding host", LocalRoute::Frame, {{"rebind.example:8080"}, {}, {}}, LocalRoute::NotFound},
      {"rebinding host, same origin",
       LocalRoute::Input,
       {{"rebind.example:8080"}, {"http://rebind.example:8080"}, {"same-origin"}},
       LocalRoute::NotFound},
      {"no host", LocalRoute::ViewerPage, {{}, {}, {}}, LocalRoute::NotFound},
      {"two hosts", LocalRoute::Cursor, {{"127.0.0.1", "rebind.example"}, {}, {}}, LocalRoute::NotFound},
      {"no token stays refused", LocalRoute::NotFound, {host, {}, {}}, LocalRoute::NotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(guarded_route(c.route, c.headers, OWN), c.result) << c.name;
}

}  // namespace
}  // namespace corvel

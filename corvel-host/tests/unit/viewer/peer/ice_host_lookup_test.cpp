#include "viewer/peer/ice_host_lookup.h"

#include <gtest/gtest.h>

#include <map>

namespace corvel {
namespace {

using namespace std::chrono_literals;

AgentIceServer server(std::string host, bool relay = false) {
  return AgentIceServer{relay, std::move(host), 3478, relay ? "u" : "", relay ? "p" : ""};
}

// A lookup that answers from a table at once; a name not in it is never answered.
struct TableLookup {
  std::map<std::string, std::optional<std::string>> answers;
  std::vector<std::string> asked;
  HostLookup lookup() {
    return [this](const std::string& host, std::function<void(std::optional<std::string>)> found) {
      asked.push_back(host);
      if (auto it = answers.find(host); it != answers.end()) found(it->second);
    };
  }
};

std::optional<std::vector<AgentIceServer>> resolve(std::vector<AgentIceServer> servers, TableLookup& table,
                                                   std::chrono::milliseconds bound) {
  asio::io_context io;
  std::optional<std::vector<AgentIceServer>> result;
  resolve_ice_hosts(io.get_executor(), std::move(servers), table.lookup(), bound,
                    [&](std::vector<AgentIceServer> r) { result = std::move(r); });
  io.run();
  return result;
}

TEST(IceHostLookup, NamesBecomeAddressesAndNoneIsWaitedForPastTheBound) {
  struct Case {
    const char* what;
    std::vector<AgentIceServer> servers;
    std::chrono::milliseconds bound;
    std::vector<AgentIceServer> expected;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"addresses need no lookup",
       {server("10.0.0.1"), server("2001:db8::1", true)},
       1h,
       {server("10.0.0.1"), server("2001:db8::1", true)},
       {}},
      {"names are replaced in order, TURN logins kept",
       {server("stun.example"), server("10.0.0.1"), server("turn.example", true)},
       1h,
       {server("192.0.2.1"), server("10.0.0.1"), server("192.0.2.2", true)},
       {"stun.example", "turn.example"}},
      {"a name with no address leaves its server out at once",
       {server("gone.example"), server("turn.example", true)},
       1h,
       {server("192.0.2.2", true)},
       {"gone.example", "turn.example"}},
      // A network without DNS: the connection goes on without that server.
      {"a name not answered within the bound leaves its server out",
       {server("slow.example"), server("10.0.0.1")},
       20ms,
       {server("10.0.0.1")},
       {"slow.example"}},
      {"no servers", {}, 1h, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableLookup table{.answers = {{"stun.example", "192.0.2.1"},
                                  {"turn.example", "192.0.2.2"},
                                  {"gone.example", std::nullopt}},
                      .asked = {}};
    const auto result = resolve(c.servers, table, c.bound);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(table.asked, c.asked);
  }
}

TEST(IceHostLookup, TheSystemResolverFindsTheMachinesOwnName) {
  asio::io_context io;
  std::optional<std::optional<std::string>> found;
  system_host_lookup(io.get_executor())("localhost",
                                        [&](std::optional<std::string> a) { found = std::move(a); });
  io.run();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "127.0.0.1");
}

}  // namespace
}  // namespace corvel

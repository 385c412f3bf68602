#include "viewer/peer/ice_host_lookup.h"

#include <map>
#include <memory>
#include <mutex>

namespace corvel {
namespace {

constexpr std::chrono::minutes KEEP_ANSWER{10};

bool numeric(const std::string& host) {
  boost::system::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

struct KnownAddress {
  std::string address;
  std::chrono::steady_clock::time_point until;
};

std::mutex known_mutex;
std::map<std::string, KnownAddress> known;  // under known_mutex

std::optional<std::string> known_address(const std::string& host) {
  std::lock_guard lock(known_mutex);
  auto it = known.find(host);
  if (it == known.end() || it->second.until < std::chrono::steady_clock::now()) return std::nullopt;
  return it->second.address;
}

// One resolve_ice_hosts call, all on one strand: the servers, which of them
// are answered, and whether `done` has run.
struct Lookups {
  explicit Lookups(asio::any_io_executor executor) : strand(asio::make_strand(executor)), timer(strand) {}

  // The answered servers, once: every lookup is in, or the bound has passed.
  void finish() {
    if (finished) return;
    finished = true;
    timer.cancel();
    std::vector<AgentIceServer> taken;
    for (std::size_t i = 0; i < servers.size(); ++i)
      if (answered[i]) taken.push_back(servers[i]);
    done(std::move(taken));
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  std::vector<AgentIceServer> servers;
  std::vector<bool> answered;
  std::size_t waiting = 0;
  bool finished = false;
  std::function<void(std::vector<AgentIceServer>)> done;
};

}  // namespace

HostLookup system_host_lookup(asio::any_io_executor executor) {
  return [executor](const std::string& host, std::function<void(std::optional<std::string>)> found) {
    if (auto address = known_address(host)) return found(std::move(address));
    auto resolver = std::make_shared<asio::ip::udp::resolver>(executor);
    resolver->async_resolve(
        host, "",
        [resolver, host, found = std::move(found)](const boost::system::error_code& ec, auto results) {
          std::optional<std::string> address;
          if (!ec) {
            // An IPv4 address if there is one: most STUN and TURN services answer on it.
            for (const auto& entry : results) {
              const auto ip = entry.endpoint().address();
              if (!address || (ip.is_v4() && !asio::ip::make_address(*address).is_v4()))
                address = ip.to_string();
            }
          }
          if (address) {
            std::lock_guard lock(known_mutex);
            known[host] = {*address, std::chrono::steady_clock::now() + KEEP_ANSWER};
          }
          found(std::move(address));
        });
  };
}

void resolve_ice_hosts(asio::any_io_executor executor, std::vector<AgentIceServer> servers, HostLookup lookup,
                       std::chrono::milliseconds bound,
                       std::function<void(std::vector<AgentIceServer>)> done) {
  auto lookups = std::make_shared<Lookups>(executor);
  lookups->servers = std::move(servers);
  lookups->answered.assign(lookups->servers.size(), false);
  lookups->done = std::move(done);
  asio::post(lookups->strand, [lookups, lookup = std::move(lookup), bound] {
    std::vector<std::size_t> names;
    for (std::size_t i = 0; i < lookups->servers.size(); ++i) {
      if (numeric(lookups->servers[i].host))
        lookups->answered[i] = true;
      else
        names.push_back(i);
    }
    lookups->waiting = names.size();
    if (names.empty()) return lookups->finish();
    lookups->timer.expires_after(bound);
    lookups->timer.async_wait([lookups](const boost::system::error_code& ec) {
      if (!ec) lookups->finish();
    });
    for (std::size_t i : names) {
      lookup(lookups->servers[i].host, [lookups, i](std::optional<std::string> address) {
        asio::post(lookups->strand, [lookups, i, address = std::move(address)] {
          if (lookups->finished) return;
          if (address) {
            lookups->servers[i].host = *address;
            lookups->answered[i] = true;
          }
          if (--lookups->waiting == 0) lookups->finish();
        });
      });
    }
  });
}

}  // namespace corvel

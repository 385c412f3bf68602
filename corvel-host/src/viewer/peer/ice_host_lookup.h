// Numeric addresses for the ICE servers' host names, found before a
// connection is made, so that its gathering (and with it the offer) never
// waits on the system's resolver: on a network without DNS a lookup can take
// ten seconds. A name not found within the bound leaves its server out of
// that connection; the answer, when it comes, serves later connections.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async/asio.h"
#include "viewer/peer/ice_servers.h"

namespace corvel {

inline constexpr std::chrono::milliseconds ICE_HOST_LOOKUP_BOUND{1000};

// Looks `host` up and hands its first address as text to `found`, none when
// it has none; `found` may run on any thread, once.
using HostLookup =
    std::function<void(const std::string& host, std::function<void(std::optional<std::string>)> found)>;

// The system's resolver on `executor`'s context; answers are kept for ten minutes.
HostLookup system_host_lookup(asio::any_io_executor executor);

// `servers` with each host name replaced by its address, in order; a server
// whose name is not found within `bound` is left out. `done` runs on `executor`.
void resolve_ice_hosts(asio::any_io_executor executor, std::vector<AgentIceServer> servers, HostLookup lookup,
                       std::chrono::milliseconds bound,
                       std::function<void(std::vector<AgentIceServer>)> done);

}  // namespace corvel

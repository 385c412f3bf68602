// The main routine's start of the local HTTP server and its standard-error lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/shared_state.h"
#include "http/local_http_server.h"

namespace corvel {

std::string http_bind_failed_line(std::string_view reason);

// An empty token or development code would open every URL: the line that
// refuses to serve, or none when both are set.
std::optional<std::string> local_settings_problem(std::string_view token, std::string_view dev_code);

// Checks the settings and binds "0.0.0.0:port"; the error is the whole
// standard-error line.
Result<std::unique_ptr<LocalHttpServer>> bind_local_http_server(std::uint16_t port);

// What the workers hold: the settings, the pages and the shared members.
LocalServerContext local_server_context(const SharedState& state);

}  // namespace corvel

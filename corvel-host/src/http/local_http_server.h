// The local HTTP viewer server: one accepting thread and a fixed number of
// workers that read, answer and write requests without blocking each other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "http/connection_limits.h"
#include "http/local_routes.h"
#include "platform/error.h"

namespace corvel {

// What keeps slow, idle or huge requests from holding the workers: every
// wait has a deadline, and only "/input" bodies are read, up to a cap.
struct HttpLimits {
  std::size_t header_limit = 8 * 1024;
  std::uint64_t input_body_limit = 64 * 1024;
  std::chrono::milliseconds head_timeout{10'000};  // also the idle time between requests
  std::chrono::milliseconds body_timeout{10'000};
  std::chrono::milliseconds write_timeout{20'000};
  std::size_t keep_alive_max_requests = 10'000;
  // Beyond these a new connection is closed at once (never left queued).
  std::size_t connections_per_address = CONNECTIONS_PER_ADDRESS;
  std::size_t connections_in_all = CONNECTIONS_IN_ALL;
};

class LocalHttpServer {
 public:
  // Binds and listens on "host:port" (address reuse only, so a port that
  // another program listens on is refused). The error is the system's text.
  static Result<std::unique_ptr<LocalHttpServer>> bind(std::string_view address);

  ~LocalHttpServer();  // ends the threads (production keeps the server for the whole run)
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const;

  // Starts the accepting thread and `worker_count` workers; once.
  Result<void> start(LocalServerContext context, unsigned worker_count, HttpLimits limits = {});

 private:
  struct Impl;
  explicit LocalHttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvel

// A TCP listener held for the process's life to mark the single instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"

namespace corvel {

class ListenerLock {
 public:
  virtual ~ListenerLock() = default;

  // Binds and listens (backlog 128) on address:port, never accepting.
  // An error (typically: the port is held) is permanent for this process.
  static Result<std::unique_ptr<ListenerLock>> open(const std::string& address, std::uint16_t port);
};

}  // namespace corvel

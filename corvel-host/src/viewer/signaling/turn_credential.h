// TURN servers handed out by the signaling service for the next peer connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handover/locked.h"

namespace corvel {

struct TurnCredential {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
  friend bool operator==(const TurnCredential&, const TurnCredential&) = default;
};

using TurnCredSlot = Locked<std::optional<TurnCredential>>;

}  // namespace corvel

// The host's identity as the engine prints it with "--print-identity" and the
// page receives it.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace corvel::shell {

struct Identity {
  std::string host_id;
  std::string display_id;
  std::string password;
  std::string link;
  bool autostart = false;
  bool recovered = false;

  bool operator==(const Identity&) const = default;
};

inline constexpr const char* NO_IDENTITY_ERROR = "engine returned no identity";

// Picks the first line that starts with "{" (after trimming) out of the
// engine's output and reads it; errors name the fault and its position.
Result<Identity> parse_identity(std::string_view output);

// One compact JSON object, keys in declared order.
std::string identity_json(const Identity& identity);

}  // namespace corvel::shell

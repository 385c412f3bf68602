// The texts in the engine's output lines that tell whether a viewer is connected.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace corvel::shell {

struct ConnectionMarker {
  std::string_view text;
  bool connected;
};

// Tested in this order; the first text found anywhere in a line decides.
inline constexpr std::array<ConnectionMarker, 6> CONNECTION_MARKERS = {{
    {"-> Connected", true},
    {"viewer authenticated", true},
    {"-> Disconnected", false},
    {"-> Failed", false},
    {"-> Closed", false},
    {"never authenticated", false},
}};

// The connected state a line sets; none when the line holds no marker.
inline std::optional<bool> connection_change(std::string_view line) {
  for (const ConnectionMarker& marker : CONNECTION_MARKERS) {
    if (line.find(marker.text) != std::string_view::npos) return marker.connected;
  }
  return std::nullopt;
}

}  // namespace corvel::shell
